#pragma once
// Writing parsed libxml2 nodes back out as markup text.
#include <libxml/tree.h>

#include <functional>
#include <string>

#include "util/TextTools.h"

namespace nimbrel::xml {

struct TMarkupOptions {
  // How attribute values are escaped.
  TXmlEscape AttributeEscape = TXmlEscape::Attribute;
  // Text and CDATA are written escaped with every run of NUL, TAB, LF, CR and SPACE made one
  // space; comments, processing instructions and entity references are left out.
  bool CollapseText = false;
  // Asked for each element before it is written: true when the caller took the element
  // over, which is then left out.
  std::function<bool(const xmlNode*)> TakeElement;
};

// Appends the node as markup (an element without content as a self-closing tag).
void AppendMarkup(std::string& out, const xmlNode* node, const TMarkupOptions& options = {});
// Appends the markup of each child node.
void AppendInnerMarkup(std::string& out, const xmlNode* node, const TMarkupOptions& options = {});

// The node serialised as markup; "" for null.
std::string Markup(const xmlNode* node);
// The markup of each child node, concatenated; "" for null.
std::string InnerMarkup(const xmlNode* node);

}  // namespace nimbrel::xml
