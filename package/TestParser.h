#pragma once
// The XTF test parser: reads a test document into the test model, checked against the DTD
// that its document type declaration names; also reads mark profiles for the settings.
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/MarkProfile.h"

namespace nimbrel {

class TTestDoc;

// Splits a reference list at space characters (only U+0020 separates).
class TIdsParser {
 public:
  std::vector<std::string> Ids;
  void Parse(std::string_view text);
};

class TTestParserObj {
 public:
  // Given the chosen DTD file name ("XTF_v1p0.dtd", "XTF_v1p1.dtd" or "XTF_v1p2.dtd"), returns
  // the path of a local file holding that DTD. When unset, the built-in DTD is read directly.
  using TResolveDtd = std::function<std::string(const std::string& dtdName)>;

  TResolveDtd OnResolveDtd;
  // The message of the last DTD violation found by ParseTest.
  std::string LastValidationError;
  TIdsParser IdsParser;

  // Reads the XTF document in bytes into test, which the caller has cleared. Every failure
  // is a std::runtime_error whose message is meant for the user; the test may then be
  // partly filled.
  void ParseTest(const std::string& bytes, TTestDoc& test);

  // A new mark profile from a mark-profile element, or nullptr when it has no child nodes.
  std::unique_ptr<TMarkProfile> ReadMarkProfile(const xmlNode* element);

  // The DTD file name chosen for a system identifier: its file-name part compared without
  // regard to case, version 1.0 for any other name.
  static std::string ChooseDtdName(std::string_view systemId);
};

// Text forms of parsed nodes.
namespace xtf {
// The descendant text and CDATA pieces in document order, non-empty ones joined by separator.
std::string NodeText(const xmlNode* node, std::string_view separator);
// Table markup tolerated beyond the DTD: table captions removed; on tr and td the align
// values "justify" and "char" removed, valign "baseline" removed (tr) or made "top" (td), and
// the attributes char and charoff removed.
// ParseTest applies it to each element as it is read: its caption children (a table) or its
// attributes (tr, td). Nothing happens to the document element itself.
void NormalizeElement(xmlNode* element);
}  // namespace xtf

}  // namespace nimbrel
