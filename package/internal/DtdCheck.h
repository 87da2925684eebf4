#pragma once
// The DTD conformance check of a parsed test document: walks the document against the
// declarations of its internal and external subset and stops at the first violation.
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>

namespace nimbrel {

// Violation kinds told apart by the check.
enum TDtdViolationKind : int {
  dvNoDtd = 1,                 // the document has no document type declaration
  dvBadDtdStructure = 2,       // an element's content declaration cannot be used
  dvNoDocument = 3,            // the document has no document element
  dvRootNameMismatch = 4,      // the root differs from the declaration's root name
  dvElementNotDeclared = 5,    // an element is not declared
  dvEmptyNotEmpty = 6,         // an element declared empty has child nodes
  dvChildNotAllowed = 7,       // a child element is not named in its parent's declaration
  dvMissingChild = 8,          // the children end before the content model is satisfied
  dvUnexpectedChild = 9,       // a child the content model does not expect at that point
  dvNoAttributeList = 10,      // attributes on an element without an attribute list
  dvFixedValue = 11,           // a fixed attribute with another value
  dvNotEnumerated = 12,        // an enumerated attribute with a value outside its list
  dvRequiredMissing = 13,      // a required attribute is missing
  dvAttributeNotDeclared = 15  // an attribute that is not declared for its element
};

struct TDtdViolation {
  int Kind = 0;
  std::string NodeName;    // the element or attribute concerned; empty when none
  std::string ParentName;  // kind 7: the parent element; kind 11: the attribute's element
  std::string Message;
};

// The English message of a violation kind.
std::string DtdViolationMessage(int kind, const std::string& nodeName,
                                const std::string& parentName = std::string());

// Checks doc in document order, each element before its children; the first violation, or
// nothing when the document is valid. An element marked by TDtdChecker::MarkChecked counts as
// valid, with its descendants, without being looked at.
std::optional<TDtdViolation> CheckDtd(xmlDoc* doc);

// Checks parts of a document still being read, once its subsets are complete.
class TDtdChecker {
 public:
  explicit TDtdChecker(xmlDoc* doc);
  ~TDtdChecker();
  TDtdChecker(const TDtdChecker&) = delete;
  TDtdChecker& operator=(const TDtdChecker&) = delete;

  // The first violation within element and its descendants, as CheckDtd finds it there.
  std::optional<TDtdViolation> CheckSubtree(xmlNode* element);

  // Marks an element whose subtree passed CheckSubtree: it may then lose its attributes and
  // children, and keeps its place among its siblings for the check of its parent.
  static void MarkChecked(xmlNode* element);
  static bool IsChecked(const xmlNode* element);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace nimbrel
