#pragma once
// Documents too large to hold whole as trees, with their many like elements (the questions
// of a results document) each kept as its XML text in one raw text node, a fold, which the
// XML writer copies as it is: the document written is the same. A fold is opened again into
// its element where a tree is wanted.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nimbrel::xml {

// A src attribute (of no namespace) of a folded element: the fold's number in document
// order, and the value.
struct TFoldedSource {
  size_t Fold;
  std::string Value;
};

// Reads a document from READ as xmlReadIO does, folding each element named PART whose parent
// is a child of the root named PARENT once it ends. The folds hold the text the document
// writes of them once it names an encoding (xmlNodeDumpOutput, no format, UTF-8). SOURCES, when
// given, receives the src attributes of the folded elements in document order.
xmlDocPtr ReadFolded(xmlInputReadCallback read, void* context, const char* encoding, int options,
                     const char* parent, const char* part,
                     std::vector<TFoldedSource>* sources = nullptr);

// Whether N is a fold (the parser makes no text node of that kind).
bool IsFolded(const xmlNode* n);

// The element of FOLD, read again within PARENT (where the fold is or was), unlinked;
// nullptr when its text does not give one element.
xmlNodePtr Unfold(const xmlNode* fold, xmlNodePtr parent);
// The elements of FOLDS, all within PARENT, read again in one parse (a parse of each sets up
// a parser for each), unlinked, in order; empty when their texts do not give one element
// each.
std::vector<xmlNodePtr> UnfoldAll(const std::vector<const xmlNode*>& folds, xmlNodePtr parent);

}  // namespace nimbrel::xml
