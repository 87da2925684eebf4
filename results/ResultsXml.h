#pragma once
// Reading the results document on the author's side: the element lookups and texts the
// table, the report and the summary share.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace nimbrel::resultsxml {

struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocFree>;

// Parses without network, DTD or messages; null when the bytes are not XML.
TDocPtr Parse(std::string_view bytes);
// The first child element named NAME, or null (also for a null parent).
xmlNode* Child(xmlNode* parent, const char* name);
// The text content, as written; empty for a null node.
std::string Text(xmlNode* node);
// The text with white space normalised as the documents' readers do: trimmed, inner runs of
// white space one blank.
std::string Value(xmlNode* node);

}  // namespace nimbrel::resultsxml
