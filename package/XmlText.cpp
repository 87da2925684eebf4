/*
 * Parses XML with libxml2 and reads or tidies the text of the resulting tree. ParseSafely limits
 * the input before parsing; NormalizedText and NormalizeWhiteSpace share one space rule through
 * NormalizeSpace, but the first only reads the tree while the second changes it in place.
 */
#include "package/internal/XmlText.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "util/TextTools.h"
#include "util/XmlPtr.h"

namespace nimbrel::xmltext {
namespace {

// Pieces are joined with nothing between them: se, then pm inside a child element, then sg gives
// sepmsg.
void CollectText(const xmlNode* node, std::string& out) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      CollectText(c, out);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      // The replacement text of an entity declared in the document itself; an external
      // entity is never loaded, so it adds nothing.
      const auto* entity = reinterpret_cast<const xmlEntity*>(c->children);
      if (entity && entity->type == XML_ENTITY_DECL && entity->etype == XML_INTERNAL_GENERAL_ENTITY)
        CollectText(reinterpret_cast<const xmlNode*>(entity), out);
    }
  }
}

void NormalizeNode(xmlNode* node) {
  for (xmlNode* c = node->children; c;) {
    // Taken now because c may be freed below.
    xmlNode* next = c->next;
    if (c->type == XML_TEXT_NODE) {
      // Each text node is trimmed alone, so blanks next to a child element go too, not just those
      // at the ends of the parent.
      std::string text =
          NormalizeSpace(c->content ? reinterpret_cast<const char*>(c->content) : "");
      if (text.empty()) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else {
        xmlNodeSetContentLen(c, BAD_CAST text.data(), static_cast<int>(text.size()));
      }
    } else if (c->type == XML_ELEMENT_NODE) {
      NormalizeNode(c);
    }
    c = next;
  }
}

}  // namespace

_xmlDoc* ParseSafely(std::string_view bytes) {
  // xmlReadMemory takes the length as an int, so a larger size would not survive the cast.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  // Judged on the raw bytes, so such input is refused before libxml2 builds a tree from it.
  if (MostXmlAttributes(bytes) > kMaxXmlAttributes) return nullptr;
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

const _xmlNode* FirstChildElement(const _xmlNode* node, std::string_view name) {
  for (const xmlNode* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xml::QualifiedName(c) == name) return c;
  return nullptr;
}

std::string NormalizedText(const _xmlNode* node) {
  std::string raw;
  CollectText(node, raw);
  return NormalizeSpace(raw);
}

void NormalizeWhiteSpace(_xmlDoc* doc) {
  if (xmlNode* root = xmlDocGetRootElement(doc)) NormalizeNode(root);
}

}  // namespace nimbrel::xmltext
