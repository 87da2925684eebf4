#pragma once
// An HTML document written as text, the bytes libxml2's own HTML writer gives.
#include <libxml/HTMLparser.h>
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

// htmlTagLookup and htmlIsBooleanAttr, remembered by name on each thread: libxml2 compares
// the name with its table's names one by one, and every page asks again for the same few.
const htmlElemDesc* HtmlElementInfo(const xmlChar* name);
bool HtmlBooleanAttribute(const xmlChar* name);

}  // namespace nimbrel::xml
