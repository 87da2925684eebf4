#pragma once
// An HTML document written as text, the bytes libxml2's own HTML writer gives.
#include <libxml/tree.h>

#include <optional>
#include <string>

namespace nimbrel::xml {

// What htmlDocDumpMemoryFormat(doc, ..., 0) writes. Documents that declare UTF-8 in their
// head and hold only elements, attributes of one text, texts and comments without
// namespaces (every page a transformation builds) are written in one pass over the tree,
// with the library's own tables of elements and boolean attributes; any other document is
// handed to libxml2.
std::string HtmlDocumentText(xmlDoc* doc);

// The one-pass writing alone: nothing when the document is one for libxml2.
std::optional<std::string> HtmlDocumentTextInOnePass(xmlDoc* doc);

// libxml2's writer alone ("" for no document).
std::string LibXmlHtmlDocumentText(xmlDoc* doc);

}  // namespace nimbrel::xml
