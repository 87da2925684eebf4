/*
 * Turns a libxml2 tree back into markup text, appending to one string that is passed down through
 * the calls. AppendMarkup picks the form by node type; for an element, the opening tag is written
 * first, then AppendInnerMarkup calls AppendMarkup for each child, so the recursion goes as deep
 * as the tree. The same options travel down unchanged, and the nodes are only read.
 */
#include "util/XmlMarkup.h"

#include "util/XmlPtr.h"

namespace nimbrel::xml {

namespace {

// Escaped as text, each run of blanks written as one space.
void AppendEscapedCollapsed(std::string& out, std::string_view s) {
  auto blank = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  size_t pos = 0;
  while (pos < s.size()) {
    if (blank(s[pos])) {
      out += ' ';
      while (pos < s.size() && blank(s[pos]))
        ++pos;
      continue;
    }
    size_t end = pos;
    while (end < s.size() && !blank(s[end]))
      ++end;
    // Blanks at either end shrink to one space but are not trimmed: " a \n b " gives " a b ".
    AppendEscapedXml(out, s.substr(pos, end - pos), TXmlEscape::Text);
    pos = end;
  }
}

// The text of a node, read where it lies.
std::string_view View(const xmlChar* s) {
  // Nothing is copied, so the view holds only while the node's string stays alive and unchanged.
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// "prefix:name", or the name alone, as QualifiedName gives it.
void AppendName(std::string& out, const xmlNs* ns, const xmlChar* name) {
  if (ns && ns->prefix) {
    out += View(ns->prefix);
    out += ':';
  }
  out += View(name);
}

void AppendAttribute(std::string& out, const xmlAttr* a, TXmlEscape how) {
  out += ' ';
  AppendName(out, a->ns, a->name);
  out += "=\"";
  const xmlNode* c = a->children;
  // A lone text child is escaped straight from the node. Entity references, several children or
  // none go through AttributeValue, whose temporary string lives until the append returns.
  if (c && !c->next && c->type == XML_TEXT_NODE)
    AppendEscapedXml(out, View(c->content), how);
  else
    AppendEscapedXml(out, AttributeValue(a), how);
  out += '"';
}

void AppendElement(std::string& out, const xmlNode* n, const TMarkupOptions& options) {
  out += '<';
  AppendName(out, n->ns, n->name);
  // Namespace declarations first, then the attributes in order.
  for (const xmlNs* ns = n->nsDef; ns; ns = ns->next) {
    out += " xmlns";
    if (ns->prefix) {
      out += ':';
      out += View(ns->prefix);
    }
    out += "=\"";
    AppendEscapedXml(out, View(ns->href), options.AttributeEscape);
    out += '"';
  }
  for (const xmlAttr* a = n->properties; a; a = a->next)
    AppendAttribute(out, a, options.AttributeEscape);
  // Decided by the tree, not the output: an element whose children all write nothing still gets
  // separate opening and closing tags.
  if (!n->children) {
    out += "/>";
    return;
  }
  out += '>';
  AppendInnerMarkup(out, n, options);
  out += "</";
  AppendName(out, n->ns, n->name);
  out += '>';
}

}  // namespace

void AppendMarkup(std::string& out, const xmlNode* n, const TMarkupOptions& options) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
      // An element taken over is left out with everything below it, as its children are reached
      // only through AppendElement.
      if (!options.TakeElement || !options.TakeElement(n)) AppendElement(out, n, options);
      return;
    case XML_TEXT_NODE:
      if (options.CollapseText)
        AppendEscapedCollapsed(out, View(n->content));
      else
        AppendEscapedXml(out, View(n->content), TXmlEscape::Text);
      return;
    case XML_CDATA_SECTION_NODE: {
      if (options.CollapseText) {
        AppendEscapedCollapsed(out, View(n->content));
        return;
      }
      // "]]>" cannot stand inside one section: split it over two.
      std::string s = Str(n->content);
      out += "<![CDATA[";
      // The cut falls after the two brackets, so "a]]>b" becomes sections holding "a]]" and ">b".
      // The erase runs after the append, which still needs those characters.
      for (size_t p; (p = s.find("]]>")) != std::string::npos; s.erase(0, p + 2)) {
        out.append(s, 0, p + 2);
        out += "]]><![CDATA[";
      }
      out += s;
      out += "]]>";
      return;
    }
    default:
      break;
  }
  if (options.CollapseText) return;
  switch (n->type) {
    case XML_COMMENT_NODE:
      out += "<!--";
      out += Str(n->content);
      out += "-->";
      return;
    case XML_PI_NODE:
      out += "<?";
      out += Str(n->name);
      if (n->content && *n->content) {
        out += ' ';
        out += Str(n->content);
      }
      out += "?>";
      return;
    case XML_ENTITY_REF_NODE:
      // Written as the reference itself; the node's children are not visited.
      out += '&';
      out += Str(n->name);
      out += ';';
      return;
    // Other types, such as a document node, write nothing here, though InnerMarkup on such a node
    // still writes its children.
    default:
      return;
  }
}

void AppendInnerMarkup(std::string& out, const xmlNode* n, const TMarkupOptions& options) {
  for (const xmlNode* c = n->children; c; c = c->next)
    AppendMarkup(out, c, options);
}

std::string Markup(const xmlNode* node) {
  std::string out;
  if (node) AppendMarkup(out, node);
  return out;
}

std::string InnerMarkup(const xmlNode* node) {
  std::string out;
  if (node) AppendInnerMarkup(out, node);
  return out;
}

}  // namespace nimbrel::xml
