/*
 * Validates a parsed libxml2 tree against the declarations of its internal and external subsets
 * and reports the first violation met, as a kind, names and a message. One TChecker serves one
 * document: its constructor indexes the attribute declarations, Info gathers per element name what
 * the subsets declare, and CheckElement walks the tree in document order, testing attributes, then
 * content, then children. CheckDtd does this for a whole document; TDtdChecker keeps a checker
 * alive so that subtrees can be checked singly and marked, and later walks pass over marked
 * elements. The caches point into the document, which must outlive the checker.
 */
#include "package/internal/DtdCheck.h"
#include "util/XmlPtr.h"

#include <libxml/valid.h>
#include <libxml/xmlregexp.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nimbrel {

namespace {

using xml::QualifiedName;
using xml::Str;

std::string ElementName(const xmlNode* node) {
  return QualifiedName(node);
}

// Null and empty both count as blank. Just the four white space characters of XML count, so a
// non-breaking space is character data.
bool IsBlank(const xmlChar* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  return true;
}

// Swallows what libxml2 would say about a content model; CheckContent goes by return values
// instead.
void Silent(void*, const char*, ...) {}

// The mark of an element checked while the document was read.
char kCheckedMark;

// What the subsets declare for one element name.
struct TElementInfo {
  xmlElement* Decl = nullptr;                      // the declaration in force, or none
  std::vector<xmlAttribute*> Attributes;           // attribute declarations in force, in order
  std::set<std::string> Names;                     // element names of the content declaration
  std::unordered_set<const xmlChar*> ListedNames;  // interned names found in Names
  // Set at the first attempt, even a failed one, so the model is built at most once for each
  // element name.
  bool ModelBuilt = false;
  bool ModelUsable = false;
};

// Not copyable: it owns the validation context, and byPointer_ points into its own infos_.
class TChecker {
 public:
  explicit TChecker(xmlDoc* doc) : doc_(doc), vctxt_(xmlNewValidCtxt()) {
    if (vctxt_) {
      vctxt_->error = Silent;
      vctxt_->warning = Silent;
      vctxt_->userData = nullptr;
    }
    // The first declaration of an attribute is the binding one, and the internal subset is read
    // first. If both subsets declare the same attribute of an element, the external one is dropped
    // here.
    for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
      if (!dtd) continue;
      for (xmlNode* n = dtd->children; n; n = n->next)
        if (n->type == XML_ATTRIBUTE_DECL) {
          auto* a = reinterpret_cast<xmlAttribute*>(n);
          auto& list = attlists_[Str(a->elem)];
          bool shadowed = false;
          for (xmlAttribute* b : list)
            if (xmlStrEqual(a->name, b->name) && xmlStrEqual(a->prefix, b->prefix)) shadowed = true;
          if (!shadowed) list.push_back(a);
        }
    }
  }
  ~TChecker() {
    if (vctxt_) xmlFreeValidCtxt(vctxt_);
  }
  TChecker(const TChecker&) = delete;
  TChecker& operator=(const TChecker&) = delete;

  std::optional<TDtdViolation> Run() {
    if (!doc_->intSubset && !doc_->extSubset) return Fail(dvNoDtd, "");
    xmlNode* root = xmlDocGetRootElement(doc_);
    if (!root) return Fail(dvNoDocument, "");
    // With both subsets present, the name comes from the internal one, which belongs to the
    // DOCTYPE of the document itself.
    xmlDtd* dtd = doc_->intSubset ? doc_->intSubset : doc_->extSubset;
    if (ElementName(root) != Str(dtd->name)) return Fail(dvRootNameMismatch, "");
    return CheckElement(root);
  }

  // Skips the tests of Run for a DTD and the root name. In a document without subsets each
  // unmarked element passed here ends as dvElementNotDeclared.
  std::optional<TDtdViolation> CheckSubtree(xmlNode* element) { return CheckElement(element); }

 private:
  static std::optional<TDtdViolation> Fail(int kind, const std::string& node,
                                           const std::string& parent = std::string()) {
    return TDtdViolation{kind, node, parent, DtdViolationMessage(kind, node, parent)};
  }

  // Builds the entry on first use. The references handed out stay good while further names are
  // added, because std::map never moves its nodes; byPointer_ depends on that.
  TElementInfo& Info(const std::string& name) {
    auto it = infos_.find(name);
    if (it != infos_.end()) return it->second;
    TElementInfo& info = infos_[name];
    const auto* n = reinterpret_cast<const xmlChar*>(name.c_str());
    for (xmlDtd* dtd : {doc_->intSubset, doc_->extSubset}) {
      if (!dtd) continue;
      xmlElement* e = xmlGetDtdElementDesc(dtd, n);
      // An attribute list for an undeclared element leaves an UNDEFINED placeholder in libxml2.
      // Skipping it lets a real declaration in the external subset still be found.
      if (e && e->etype != XML_ELEMENT_TYPE_UNDEFINED) {
        info.Decl = e;
        break;
      }
    }
    auto a = attlists_.find(name);
    if (a != attlists_.end()) info.Attributes = a->second;
    if (info.Decl) CollectNames(info.Decl->content, info.Names);
    return info;
  }

  // Content is a binary tree: the first part in c1, the rest in c2. For (a, b, c) the recursion
  // takes a, the loop moves to the node of b and c, the recursion takes b and the loop ends at c.
  // A long list thus costs no stack depth.
  static void CollectNames(const xmlElementContent* c, std::set<std::string>& names) {
    for (; c; c = c->c2) {
      if (c->type == XML_ELEMENT_CONTENT_ELEMENT) {
        names.insert(QualifiedName(c->prefix, c->name));
        return;
      }
      if (c->type == XML_ELEMENT_CONTENT_PCDATA) return;
      CollectNames(c->c1, names);
    }
  }

  const xmlAttribute* FindAttribute(const TElementInfo& info, const xmlChar* prefix,
                                    const xmlChar* name) {
    for (const xmlAttribute* a : info.Attributes)
      if (xmlStrEqual(a->name, name) && xmlStrEqual(a->prefix, prefix)) return a;
    return nullptr;
  }

  // One attribute (or namespace declaration) of an element: kinds 11, 12 and 15. The value
  // is only read when the declaration restricts it.
  template <typename TValue>
  std::optional<TDtdViolation> CheckAttribute(const TElementInfo& info, const xmlNode* element,
                                              const xmlChar* prefix, const xmlChar* name,
                                              TValue value) {
    const xmlAttribute* decl = FindAttribute(info, prefix, name);
    if (!decl) return Fail(dvAttributeNotDeclared, QualifiedName(prefix, name));
    // The value is compared exactly, and so is an enumerated one below: with the values yes and
    // no, "Yes" fails.
    if (decl->def == XML_ATTRIBUTE_FIXED && value() != Str(decl->defaultValue))
      return Fail(dvFixedValue, QualifiedName(prefix, name), ElementName(element));
    if (decl->atype == XML_ATTRIBUTE_ENUMERATION || decl->atype == XML_ATTRIBUTE_NOTATION) {
      std::string v = value();
      bool listed = false;
      for (const xmlEnumeration* e = decl->tree; e && !listed; e = e->next)
        listed = v == Str(e->name);
      if (!listed) return Fail(dvNotEnumerated, QualifiedName(prefix, name));
    }
    return std::nullopt;
  }

  // Element names are interned by the reader, so unprefixed ones are looked up by pointer.
  TElementInfo& InfoFor(const xmlNode* node) {
    // The node's name lacks the prefix, so x:a and y:a share one interned pointer and must be told
    // apart by their full names.
    if (node->ns && node->ns->prefix) return Info(ElementName(node));
    auto it = byPointer_.find(node->name);
    if (it != byPointer_.end()) return *it->second;
    TElementInfo& info = Info(Str(node->name));
    byPointer_.emplace(node->name, &info);
    return info;
  }

  std::optional<TDtdViolation> CheckElement(xmlNode* node) {
    // A mark covers the whole subtree, so the descendants are not visited either. The parent still
    // counts the marked element in its own content check.
    if (node->_private == &kCheckedMark) return std::nullopt;
    TElementInfo& info = InfoFor(node);
    if (!info.Decl) return Fail(dvElementNotDeclared, ElementName(node));

    if (node->nsDef || node->properties) {
      if (info.Attributes.empty()) return Fail(dvNoAttributeList, ElementName(node));
      // libxml2 keeps namespace declarations apart from attributes, while a DTD declares them as
      // attributes. So xmlns:x is looked up as prefix "xmlns" with name "x", and a plain xmlns as
      // a name without prefix.
      for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
        const xmlChar* prefix = ns->prefix ? BAD_CAST "xmlns" : nullptr;
        const xmlChar* local = ns->prefix ? ns->prefix : BAD_CAST "xmlns";
        if (auto v = CheckAttribute(info, node, prefix, local, [ns] { return Str(ns->href); }))
          return v;
      }
      for (const xmlAttr* a = node->properties; a; a = a->next)
        if (auto v = CheckAttribute(info, node, a->ns ? a->ns->prefix : nullptr, a->name,
                                    [a] { return xml::AttributeValue(a); }))
          return v;
    }

    for (const xmlAttribute* decl : info.Attributes) {
      if (decl->def != XML_ATTRIBUTE_REQUIRED) continue;
      bool present = false;
      // The same mapping backwards: a required xmlns:x is sought in nsDef under the prefix "x", a
      // required xmlns under the null prefix.
      if (xmlStrEqual(decl->prefix, BAD_CAST "xmlns") ||
          (!decl->prefix && xmlStrEqual(decl->name, BAD_CAST "xmlns"))) {
        const xmlChar* want = decl->prefix ? decl->name : nullptr;
        for (const xmlNs* ns = node->nsDef; ns && !present; ns = ns->next)
          present = xmlStrEqual(ns->prefix, want);
      } else {
        for (const xmlAttr* a = node->properties; a && !present; a = a->next)
          present = xmlStrEqual(a->name, decl->name) &&
                    xmlStrEqual(a->ns ? a->ns->prefix : nullptr, decl->prefix);
      }
      if (!present) return Fail(dvRequiredMissing, QualifiedName(decl->prefix, decl->name));
    }

    // Content comes before the children, so a misplaced child is reported ahead of errors inside
    // it.
    if (auto v = CheckContent(node, info)) return v;

    for (xmlNode* c = node->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE)
        if (auto v = CheckElement(c)) return v;
    return std::nullopt;
  }

  // Whether the child's name is one the parent's content declaration lists.
  static bool Listed(TElementInfo& info, const xmlNode* child) {
    // Only unprefixed names are remembered by pointer; a repeat then needs neither a string nor a
    // search in Names.
    const bool plain = !child->ns || !child->ns->prefix;
    if (plain && info.ListedNames.count(child->name)) return true;
    if (!info.Names.count(ElementName(child))) return false;
    if (plain) info.ListedNames.insert(child->name);
    return true;
  }

  std::optional<TDtdViolation> CheckContent(xmlNode* node, TElementInfo& info) {
    switch (info.Decl->etype) {
      case XML_ELEMENT_TYPE_EMPTY:
        // Any child node breaks EMPTY, even a comment or a single space.
        if (node->children) return Fail(dvEmptyNotEmpty, ElementName(node));
        return std::nullopt;
      case XML_ELEMENT_TYPE_MIXED:
        // Mixed content limits which elements may occur, not their order or number, and text is
        // free.
        for (xmlNode* c = node->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE && !Listed(info, c))
            return Fail(dvChildNotAllowed, ElementName(c), ElementName(node));
        return std::nullopt;
      case XML_ELEMENT_TYPE_ELEMENT:
        break;
      // ANY accepts whatever comes; CheckElement still requires each child element to be declared.
      default:
        return std::nullopt;
    }
    // Done before the model runs, so that a foreign child is reported by its own name and not just
    // as a fault of the parent.
    for (xmlNode* c = node->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && !Listed(info, c))
        return Fail(dvChildNotAllowed, ElementName(c), ElementName(node));

    if (!info.ModelBuilt) {
      info.ModelBuilt = true;
      // The compiled model is kept in the declaration, in the DTD, not here. A content model that
      // is not deterministic fails to build and is reported as dvBadDtdStructure.
      info.ModelUsable = vctxt_ && xmlValidBuildContentModel(vctxt_, info.Decl) == 1 &&
                         info.Decl->contModel != nullptr;
    }
    if (!info.ModelUsable) return Fail(dvBadDtdStructure, ElementName(node));

    // Feeds the child names to the automaton one by one. For (a, b?, c), the children a, c pass;
    // a, c, b fail when b is pushed, as dvUnexpectedChild; a, b fail only at the end, as
    // dvMissingChild.
    std::unique_ptr<xmlRegExecCtxt, void (*)(xmlRegExecCtxtPtr)> exec(
        xmlRegNewExecCtxt(info.Decl->contModel, nullptr, nullptr), xmlRegFreeExecCtxt);
    if (!exec) return Fail(dvBadDtdStructure, ElementName(node));
    for (xmlNode* c = node->children; c; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE: {
          int pushed;
          if (c->ns && c->ns->prefix)
            pushed = xmlRegExecPushString(exec.get(), BAD_CAST ElementName(c).c_str(), nullptr);
          else
            pushed = xmlRegExecPushString(exec.get(), c->name, nullptr);
          if (pushed < 0) return Fail(dvUnexpectedChild, ElementName(node));
          break;
        }
        case XML_TEXT_NODE:
          // Character data has no place in element content; white space does.
          if (!IsBlank(c->content)) return Fail(dvUnexpectedChild, ElementName(node));
          break;
        // Refused even when they hold nothing but white space, unlike plain text.
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
          return Fail(dvUnexpectedChild, ElementName(node));
        default:
          break;  // comments and processing instructions are skipped
      }
    }
    // A null string marks the end of input, and 1 means the automaton stands in a final state. An
    // element without children comes straight here: it passes for (a*) and fails for (a).
    if (xmlRegExecPushString(exec.get(), nullptr, nullptr) != 1)
      return Fail(dvMissingChild, ElementName(node));
    return std::nullopt;
  }

  xmlDoc* doc_;
  // May be null if the allocation failed; element content is then reported as dvBadDtdStructure.
  xmlValidCtxt* vctxt_;
  std::map<std::string, std::vector<xmlAttribute*>> attlists_;
  std::map<std::string, TElementInfo> infos_;
  std::unordered_map<const xmlChar*, TElementInfo*> byPointer_;
};

}  // namespace

// The meaning of node depends on the kind: an element name or an attribute name. The parent is
// used by two kinds only; for dvFixedValue it is the element that carries the attribute.
std::string DtdViolationMessage(int kind, const std::string& node, const std::string& parent) {
  const std::string q = "'" + node + "'";
  switch (kind) {
    case dvNoDtd:
      return "Document does not contain or reference a DTD.";
    case dvBadDtdStructure:
      return "Bad DTD structure.";
    case dvNoDocument:
      return "No document to check.";
    case dvRootNameMismatch:
      return "Document name does not match DTD name.";
    case dvElementNotDeclared:
      return "Element " + q + " not defined in the DTD.";
    case dvEmptyNotEmpty:
      return "Element " + q + " is declared as empty but is not empty.";
    case dvChildNotAllowed:
      return "Element " + q + " not allowed as a child element of '" + parent + "'.";
    case dvMissingChild:
      return "Element " + q + " is missing a required child element.";
    case dvUnexpectedChild:
      return "Element " + q + " contains a child element that is not defined in the DTD.";
    case dvNoAttributeList:
      return "Element " + q + " is not declared to have attributes in the DTD.";
    case dvFixedValue:
      return "Attribute " + q + " of element '" + parent +
             "' is assigned a fixed value in the DTD but is assigned a different value in the "
             "document.";
    case dvNotEnumerated:
      return "Attribute " + q + " is not an enumerated value.";
    case dvRequiredMissing:
      return "Required attribute " + q + " but not present.";
    case dvAttributeNotDeclared:
      return "Attribute " + q + " was not expected.";
    default:
      return "Unknown validation error " + std::to_string(kind) + ", node " + q;
  }
}

std::optional<TDtdViolation> CheckDtd(xmlDoc* doc) {
  if (!doc) return TDtdViolation{dvNoDocument, "", "", DtdViolationMessage(dvNoDocument, "")};
  return TChecker(doc).Run();
}

struct TDtdChecker::TImpl : TChecker {
  using TChecker::TChecker;
};

TDtdChecker::TDtdChecker(xmlDoc* doc) : impl_(std::make_unique<TImpl>(doc)) {}

// Defined here because unique_ptr needs the complete TImpl to delete it.
TDtdChecker::~TDtdChecker() = default;

std::optional<TDtdViolation> TDtdChecker::CheckSubtree(xmlNode* element) {
  return impl_->CheckSubtree(element);
}

// Takes over the node's _private field, so no other code may use it on these nodes. Mark an
// element only after its subtree has passed, since later checks skip all of it.
void TDtdChecker::MarkChecked(xmlNode* element) {
  element->_private = &kCheckedMark;
}

bool TDtdChecker::IsChecked(const xmlNode* element) {
  return element->_private == &kCheckedMark;
}

}  // namespace nimbrel
