#include "package/ExeTestOptions.h"

#include <libxml/tree.h>

#include <stdexcept>

#include "package/TestParser.h"
#include "package/internal/XmlText.h"
#include "util/TextTools.h"

namespace nimbrel {
namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The normalised text of the first `child` of any `parent` child of root, in document
// order, as the path "parent/child" selects it; empty when there is none.
std::string PathText(const xmlNode* root, const char* parent, const char* child) {
  for (const xmlNode* p = root->children; p; p = p->next) {
    if (p->type != XML_ELEMENT_NODE || xmltext::QualifiedName(p) != parent) continue;
    if (const xmlNode* c = xmltext::FirstChildElement(p, child)) return xmltext::NormalizedText(c);
  }
  return {};
}

std::string ChildText(const xmlNode* root, const char* child) {
  const xmlNode* c = xmltext::FirstChildElement(root, child);
  return c ? xmltext::NormalizedText(c) : std::string();
}

}  // namespace

void TExeTestOptions::Reset() {
  SaveResults = false;
  ResultsPath.clear();
  RatingLevel = -1;
  TestTime = 0;
  EncryptKey.clear();
  ViewProfile = std::make_unique<TViewProfile>();
  MarkProfile.reset();
}

void TExeTestOptions::LoadFromStream(const std::string& stream) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmltext::ParseSafely(stream));
  if (doc) xmltext::NormalizeWhiteSpace(doc.get());
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || xmltext::QualifiedName(root) != "tp-settings")
    throw std::runtime_error("XML файл не является файлом настроек");

  // Read into a fresh object and take it over only when everything has been read.
  TExeTestOptions read;
  read.SaveResults = xmltext::FirstChildElement(root, "save-results") != nullptr;
  read.ResultsPath = PathText(root, "save-results", "path");
  read.EncryptKey = PathText(root, "save-results", "encrypt-key");
  read.RatingLevel = TryStrToInt(ChildText(root, "rating-level")).value_or(-1);
  read.TestTime = TryStrToInt(ChildText(root, "test-time")).value_or(0);
  if (const xmlNode* view = xmltext::FirstChildElement(root, "view-profile"))
    read.ViewProfile->LoadFromElement(view);
  if (const xmlNode* marks = xmltext::FirstChildElement(root, "mark-profile")) {
    TTestParserObj parser;
    read.MarkProfile = parser.ReadMarkProfile(marks);
  }
  *this = std::move(read);
}

}  // namespace nimbrel
