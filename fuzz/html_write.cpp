// The one-pass HTML writer: any bytes as the body of a page, parsed as XML (as a
// transformation's result would be built) and as HTML, and as a whole HTML page. Where the
// writer takes the page, it must give the bytes libxml2's own writer gives.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "util/HtmlWrite.h"
#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {

void Compare(xmlDoc* doc) {
  if (!doc) return;
  std::optional<std::string> text = xml::HtmlDocumentTextInOnePass(doc);
  if (text)
    fuzz::Check(*text == xml::LibXmlHtmlDocumentText(doc),
                "the one-pass writer differs from libxml2's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"
      "</head><body>" +
      std::string(reinterpret_cast<const char*>(data), size) + "</body></html>";
  xml::TDocPtr tree(xmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (tree) {
    tree->type = XML_HTML_DOCUMENT_NODE;
    Compare(tree.get());
  }
  xml::TDocPtr html(htmlReadMemory(
      page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD));
  Compare(html.get());
  // The bytes as a whole page, with their document type if they begin with one.
  const std::string whole =
      std::string(reinterpret_cast<const char*>(data), size) +
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  xml::TDocPtr parsed(htmlReadMemory(whole.data(), static_cast<int>(whole.size()), nullptr, "UTF-8",
                                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
  Compare(parsed.get());
  return 0;
}
