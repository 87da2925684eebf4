#pragma once
// Small libxml2 helpers shared by the settings and view-profile readers.
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace nimbrel::xmltext {

// Parses bytes without network access, DTD loading or entity substitution; null when the
// bytes are not well-formed XML. Free with xmlFreeDoc.
_xmlDoc* ParseSafely(std::string_view bytes);

// The element's name as written, with its prefix.
std::string QualifiedName(const _xmlNode* node);

// The first child element with that qualified name, or null.
const _xmlNode* FirstChildElement(const _xmlNode* node, std::string_view name);

// The text content (text, CDATA and the replacement text of entities declared in the
// document; external entities are never loaded) with leading and trailing white space
// removed and inner runs reduced to one space.
std::string NormalizedText(const _xmlNode* node);

// White-space normalisation of a whole document: every text node (not CDATA) gets its
// leading and trailing white space removed and inner runs reduced to one space; text nodes
// left empty are removed.
void NormalizeWhiteSpace(_xmlDoc* doc);

}  // namespace nimbrel::xmltext
