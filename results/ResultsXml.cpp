/*
 * Wraps libxml2 parsing and tree lookups so that calls can be chained without null checks: a
 * missing element becomes null, and a null node becomes empty text.
 */
#include "results/ResultsXml.h"

#include <libxml/parser.h>

#include "util/TextTools.h"

namespace nimbrel::resultsxml {

TDocPtr Parse(std::string_view bytes) {
  return TDocPtr(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "results.xml", nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

xmlNode* Child(xmlNode* parent, const char* name) {
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name)) return n;
  return nullptr;
}

std::string Text(xmlNode* node) {
  if (!node) return {};
  // xmlNodeGetContent returns an allocated copy, so the string takes its own copy before xmlFree
  // releases it.
  xmlChar* s = xmlNodeGetContent(node);
  std::string text = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  return text;
}

std::string Value(xmlNode* node) {
  return Trim(CollapseSpaces(Text(node)));
}

}  // namespace nimbrel::resultsxml
