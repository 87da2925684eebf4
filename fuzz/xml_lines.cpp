// Documents kept as lines: any lines, read without a parse of their joined text, must give the
// tree the parser gives that text, node for node, or nothing.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "util/XmlLines.h"
#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {

// Null equals only null, so a missing string differs from an empty one; the pointers are tested
// before the text is compared.
bool Same(const xmlChar* a, const xmlChar* b) {
  return (!a && !b) || (a && b && xmlStrEqual(a, b));
}

// The two trees hold separate namespace objects, so prefix and address are compared instead of
// pointers.
bool SameNs(const xmlNs* a, const xmlNs* b) {
  return (!a && !b) || (a && b && Same(a->prefix, b->prefix) && Same(a->href, b->href));
}

// Declared ahead because SameNode and SameList call each other, one level deeper for each level of
// children.
bool SameList(const xmlNode* a, const xmlNode* b);

// What a transformation can see of a node: kind, name, namespace, text, attributes, children.
bool SameNode(const xmlNode* a, const xmlNode* b) {
  if (a->type != b->type || !Same(a->name, b->name) || !SameNs(a->ns, b->ns)) return false;
  if (a->type != XML_ELEMENT_NODE) return Same(a->content, b->content);
  const xmlNs* da = a->nsDef;
  const xmlNs* db = b->nsDef;
  // Declarations are compared in pairs, so their order counts; one left over on either side makes
  // the nodes differ.
  for (; da && db; da = da->next, db = db->next)
    if (!SameNs(da, db)) return false;
  if (da || db) return false;
  const xmlAttr* pa = a->properties;
  const xmlAttr* pb = b->properties;
  // An attribute's value is a list of child nodes, hence SameList for it; order counts here too.
  for (; pa && pb; pa = pa->next, pb = pb->next)
    if (!Same(pa->name, pb->name) || !SameNs(pa->ns, pb->ns) ||
        !SameList(pa->children, pb->children))
      return false;
  return !pa && !pb && SameList(a->children, b->children);
}

bool SameList(const xmlNode* a, const xmlNode* b) {
  for (; a && b; a = a->next, b = b->next)
    if (!SameNode(a, b)) return false;
  // Both are null only when the lists are equally long: two nodes against three leave b set and
  // give false.
  return !a && !b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = fuzz::RunStateLines(input);
  xml::TDocPtr built = xml::ReadLines(lines);
  // Declining the lines is an allowed outcome; only a tree that was built is compared.
  if (!built) return 0;
  std::string text;
  for (const std::string& l : lines)
    (text += l) += "\r\n";
  // The lines are joined with CR LF, which an XML parser reads as a single LF.
  // XML_PARSE_IGNORE_ENC keeps UTF-8 in force even when the declaration in the text names another
  // encoding.
  xml::TDocPtr parsed(xmlReadMemory(
      text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC));
  fuzz::Check(parsed != nullptr, "lines built into a tree that the parser refuses");
  fuzz::Check(Same(built->version, parsed->version) && built->standalone == parsed->standalone &&
                  !built->intSubset == !parsed->intSubset,
              "lines built into a document of other properties than the parser's");
  // Starts at the document's own children, so comments and processing instructions outside the
  // root are compared as well.
  fuzz::Check(SameList(built->children, parsed->children),
              "lines built into another tree than the parser reads");
  return 0;
}
