// The read-back check of the report pages: any bytes as the body of a page (parsed as XML,
// as a transformation's result would be built). A page the check takes as it is must write
// the same text as the page written and parsed again.
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "results/internal/HtmlReadBack.h"
#include "util/HtmlWrite.h"
#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"
      "<title>t</title></head><body>" +
      std::string(reinterpret_cast<const char*>(data), size) + "</body></html>";
  xml::TDocPtr tree(xmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!tree || (tree->intSubset)) return 0;
  tree->type = XML_HTML_DOCUMENT_NODE;
  xmlNode* type = xmlNewDocText(tree.get(), BAD_CAST "<!DOCTYPE html>\n");
  type->name = xmlStringTextNoenc;
  xmlAddPrevSibling(xmlDocGetRootElement(tree.get()), type);
  xml::TDocPtr copy(xmlCopyDoc(tree.get(), 1));
  if (!copy) return 0;
  if (!MakeReadBackTree(tree.get())) return 0;
  xml::TDocPtr back(WriteAndReadBack(copy.get()));
  fuzz::Check(
      back && xml::LibXmlHtmlDocumentText(tree.get()) == xml::LibXmlHtmlDocumentText(back.get()),
      "a page taken as it is writes other text than the page read back");
  return 0;
}
