#pragma once
// The run page (a run-state document whose root test-out holds a section or a message) drawn
// without the XSLT processor: the result tree the built-in view stylesheet gives for it, node
// for node, built directly. The stylesheet stays what the page is; this is a faster way to
// the same tree, taken only where it is sure to give it.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "util/XmlPtr.h"

namespace nimbrel {

class TRunPageDrawer {
 public:
  // CSS: the text of the stylesheet's variable css.
  explicit TRunPageDrawer(std::string css);
  ~TRunPageDrawer();
  TRunPageDrawer(const TRunPageDrawer&) = delete;
  TRunPageDrawer& operator=(const TRunPageDrawer&) = delete;

  // The HTML result tree of PAGE under PARAMS (name → value, as passed to the stylesheet);
  // nullptr where the drawer cannot be sure to draw what the stylesheet draws (another
  // root, a stop page, namespaces, entity references, CDATA, trees too deep, ...).
  xml::TDocPtr Draw(xmlDocPtr page, const std::map<std::string, std::string>& params) const;

  struct TNames;

 private:
  std::string css_;
  xmlDictPtr dict_;  // the names drawn, read only once made; each page's dict builds on it
  std::unique_ptr<TNames> names_;
};

// The text of the top-level variable NAME of a stylesheet document (its string value);
// nullptr when it has none.
xml::TStringPtr StylesheetVariable(xmlDocPtr style, std::string_view name);

}  // namespace nimbrel
