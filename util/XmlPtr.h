#pragma once
// Ownership of libxml2's objects through one deleter, and the text helpers every reader of
// libxml2 nodes needs.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>

namespace nimbrel::xml {

struct TFree {
  void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
  void operator()(xmlChar* p) const { xmlFree(p); }
  void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
  void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
  void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
  void operator()(xmlBuffer* p) const { xmlBufferFree(p); }
};

using TDocPtr = std::unique_ptr<xmlDoc, TFree>;
using TStringPtr = std::unique_ptr<xmlChar, TFree>;
using TXPathContextPtr = std::unique_ptr<xmlXPathContext, TFree>;
using TXPathObjectPtr = std::unique_ptr<xmlXPathObject, TFree>;
using TParserCtxtPtr = std::unique_ptr<xmlParserCtxt, TFree>;
using TBufferPtr = std::unique_ptr<xmlBuffer, TFree>;

// The text of a libxml2 string; "" for null.
inline std::string Str(const xmlChar* s) {
  return s ? reinterpret_cast<const char*>(s) : std::string();
}

// The text of a string libxml2 handed over, which is freed; "" for null.
inline std::string Take(xmlChar* s) {
  TStringPtr owned(s);
  return Str(s);
}

// "prefix:name", or the name alone without a prefix.
inline std::string QualifiedName(const xmlChar* prefix, const xmlChar* name) {
  return prefix ? Str(prefix) + ":" + Str(name) : Str(name);
}

// An element's or attribute's name as written, with its namespace prefix.
inline std::string QualifiedName(const xmlNode* node) {
  return QualifiedName(node->ns ? node->ns->prefix : nullptr, node->name);
}
inline std::string QualifiedName(const xmlAttr* attr) {
  return QualifiedName(attr->ns ? attr->ns->prefix : nullptr, attr->name);
}

// An attribute's value with its entity references replaced.
inline std::string AttributeValue(const xmlAttr* a) {
  const xmlNode* c = a->children;
  if (c && !c->next && c->type == XML_TEXT_NODE) return Str(c->content);
  return Take(xmlNodeListGetString(a->doc, c, 1));
}

// Calls F with every element of DOC in document order, without recursion (trees can be
// deep), until F returns false; whether it went through them all.
template <class F>
bool EachElement(xmlDocPtr doc, F&& f) {
  xmlNodePtr n = doc ? doc->children : nullptr;
  while (n) {
    if (n->type == XML_ELEMENT_NODE && !f(n)) return false;
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next)
      n = n->parent;
    if (n) n = n->next;
  }
  return true;
}

// The node after N in document order among TOP and the nodes below it (into the children of
// elements only), without recursion; nullptr after the last.
inline xmlNodePtr NextBelow(xmlNodePtr n, const xmlNode* top) {
  if (n->type == XML_ELEMENT_NODE && n->children) return n->children;
  while (n != top && !n->next)
    n = n->parent;
  return n == top ? nullptr : n->next;
}

}  // namespace nimbrel::xml
