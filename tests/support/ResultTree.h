#pragma once
// A result tree as text: everything of it the HTML writers and the web host read (the
// document's properties; each node's kind, name, namespace and text; each attribute's name
// and its text nodes), so that two trees can be compared in one string.
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <string>

namespace nimbrel::support {

inline std::string Text(const xmlChar* s) {
  return s ? reinterpret_cast<const char*>(s) : "";
}

inline void DumpNodes(const xmlNode* n, std::string& out) {
  for (; n; n = n->next) {
    out += std::to_string(n->type) + " ";
    if (n->type == XML_TEXT_NODE)
      out += n->name == xmlStringTextNoenc ? "noenc" : n->name == xmlStringText ? "text" : "?";
    else
      out += Text(n->name);
    if (n->ns || n->nsDef) out += " ns";
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      out += " @" + Text(a->name);
      if (a->ns) out += " ns";
      for (const xmlNode* c = a->children; c; c = c->next)
        out += "=" + std::to_string(c->type) + "[" + Text(c->content) + "]";
    }
    if (n->type != XML_ELEMENT_NODE) out += "[" + Text(n->content) + "]";
    out += "\n";
    if (n->type == XML_ELEMENT_NODE && n->children) {
      out += "{\n";
      DumpNodes(n->children, out);
      out += "}\n";
    }
  }
}

inline std::string DumpTree(const xmlDoc* doc) {
  std::string out = std::to_string(doc->type) + " " + Text(doc->version) + " " +
                    Text(doc->encoding) + " " + std::to_string(doc->charset) + " " +
                    std::to_string(doc->standalone) + " " + std::to_string(doc->properties) +
                    (doc->intSubset ? " dtd" : "") + (doc->URL ? " url" : "") + "\n";
  DumpNodes(doc->children, out);
  return out;
}

}  // namespace nimbrel::support
