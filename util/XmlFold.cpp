/*
 * Keeps a large XML tree small while it is still being parsed: finished elements are swapped for
 * raw text nodes holding their markup, and can later be parsed back. Reading hooks libxml2's
 * end-of-element callback, which picks the elements and passes each on for folding one step late.
 * Folding writes the element through one reused output buffer into a string, puts a text node in
 * its place and frees the subtree. Opening parses the stored text in the context of a parent node.
 */
#include "util/XmlFold.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "util/ScopeGuard.h"
#include "util/XmlPtr.h"

namespace nimbrel::xml {

namespace {

// An element in a namespace, even a default one, does not match.
bool Named(const xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && !n->ns && xmlStrEqual(n->name, BAD_CAST name);
}

class TFolder {
 public:
  TFolder(const char* parent, const char* part, std::vector<TFoldedSource>* sources)
      : parent_(parent), part_(part), sources_(sources) {}
  // Closing may still flush through Append into text_, which is alive because members are
  // destroyed after this body.
  ~TFolder() {
    if (out_) xmlOutputBufferClose(out_);
  }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;

  xmlDocPtr Read(xmlInputReadCallback read, void* context, const char* encoding, int options) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt || !ctxt->sax) {
      if (ctxt) xmlFreeParserCtxt(ctxt);
      return nullptr;
    }
    TScopeGuard freeContext([&] { xmlFreeParserCtxt(ctxt); });
    end_ = ctxt->sax->endElementNs;
    ctxt->sax->endElementNs = &TFolder::EndElement;
    // The callback is static and gets only the parser context, so it finds the folder through this
    // thread-local pointer; one Read at a time may run on a thread.
    self_ = this;
    TScopeGuard forget([] { self_ = nullptr; });
    xmlDocPtr doc = xmlCtxtReadIO(ctxt, read, nullptr, context, nullptr, encoding, options);
    // Fold only notes a failure, because it runs beneath libxml2's C frames; the exception waits
    // until the parser has returned.
    if (failed_) {
      xmlFreeDoc(doc);
      throw std::bad_alloc();
    }
    return doc;
  }

 private:
  // The parser's own handler pops the node stack, so the ended element is taken before that call
  // and its parent after it. With three parts in one parent, the second's end folds the first, the
  // third's end folds the second, and the parent's end folds the third.
  static void EndElement(void* context, const xmlChar* name, const xmlChar* prefix,
                         const xmlChar* uri) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    TFolder& self = *self_;
    xmlNodePtr ended = ctxt->node;
    if (self.end_) self.end_(context, name, prefix, uri);
    xmlNodePtr parent = ctxt->node;
    if (self.failed_ || !ended || !parent) return;
    // A part is folded once something follows it, or once its parent ends: the parser adds
    // text to the last child of the element it is in.
    if (Named(ended, self.part_) && ended->parent == parent && Named(parent, self.parent_) &&
        parent->parent && parent->parent->type == XML_ELEMENT_NODE &&
        parent->parent->parent == reinterpret_cast<xmlNodePtr>(ctxt->myDoc)) {
      if (self.pending_ && self.pending_->parent == parent && self.pending_ != parent->last)
        self.Fold(self.pending_);
      self.pending_ = ended;
    } else if (self.pending_ && self.pending_->parent == ended) {
      self.Fold(self.pending_);
      self.pending_ = nullptr;
    }
  }

  // ELEMENT is freed here on success, so EndElement must replace or clear pending_ right after the
  // call.
  void Fold(xmlNodePtr element) {
    if (!out_) {
      out_ = xmlOutputBufferCreateIO(&TFolder::Append, nullptr, this, nullptr);
      if (!out_) return Fail();
    }
    if (sources_) CollectSources(element);
    text_.clear();
    // As a document that names its encoding is written whole: no format, UTF-8, other
    // characters than ASCII in attributes as they are.
    xmlDocPtr doc = element->doc;
    const bool unnamed = !doc->encoding;
    if (unnamed) doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    xmlNodeDumpOutput(out_, doc, element, 0, 0, nullptr);
    // The borrowed name is taken back, so the document itself still declares no encoding.
    if (unnamed) {
      xmlFree(const_cast<xmlChar*>(doc->encoding));
      doc->encoding = nullptr;
    }
    // The buffer can hold text back; without the flush text_ could lack the element's end.
    if (xmlOutputBufferFlush(out_) < 0) return Fail();
    xmlNodePtr fold =
        xmlNewDocTextLen(element->doc, BAD_CAST text_.data(), static_cast<int>(text_.size()));
    if (!fold) return Fail();
    // This name makes the writer copy the content without escaping it again, and IsFolded knows a
    // fold by it.
    fold->name = xmlStringTextNoenc;
    // In the element's place, linked by hand, never merged with the text beside it.
    xmlNodePtr parent = element->parent;
    fold->parent = parent;
    fold->prev = element->prev;
    fold->next = element->next;
    if (element->prev)
      element->prev->next = fold;
    else
      parent->children = fold;
    if (element->next)
      element->next->prev = fold;
    else
      parent->last = fold;
    element->prev = element->next = nullptr;
    element->parent = nullptr;
    xmlFreeNode(element);
    ++folds_;
  }

  // folds_ is raised only at the end of Fold, so here it numbers the fold about to be made: two
  // src attributes in the second part both get 1.
  void CollectSources(xmlNodePtr element) {
    for (xmlNodePtr n = element; n; n = NextBelow(n, element)) {
      if (n->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = n->properties; a; a = a->next)
          if (!a->ns && xmlStrEqual(a->name, BAD_CAST "src")) {
            xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
            sources_->push_back({folds_, value ? reinterpret_cast<const char*>(value) : ""});
            xmlFree(value);
          }
    }
  }

  static int Append(void* context, const char* data, int length) {
    static_cast<TFolder*>(context)->text_.append(data, static_cast<size_t>(length));
    return length;
  }

  void Fail() { failed_ = true; }

  static thread_local TFolder* self_;
  const char* parent_;
  const char* part_;
  std::vector<TFoldedSource>* sources_;
  endElementNsSAX2Func end_ = nullptr;
  xmlOutputBufferPtr out_ = nullptr;
  xmlNodePtr pending_ = nullptr;  // the last part ended, not folded yet
  std::string text_;
  size_t folds_ = 0;
  bool failed_ = false;
};

thread_local TFolder* TFolder::self_ = nullptr;

}  // namespace

xmlDocPtr ReadFolded(xmlInputReadCallback read, void* context, const char* encoding, int options,
                     const char* parent, const char* part, std::vector<TFoldedSource>* sources) {
  return TFolder(parent, part, sources).Read(read, context, encoding, options);
}

bool IsFolded(const xmlNode* n) {
  return n && n->type == XML_TEXT_NODE && n->name == xmlStringTextNoenc && n->content;
}

// Parsing within PARENT lets the text use namespace prefixes declared above it. The caller owns
// the element returned.
xmlNodePtr Unfold(const xmlNode* fold, xmlNodePtr parent) {
  if (!IsFolded(fold) || !parent) return nullptr;
  const auto* text = reinterpret_cast<const char*>(fold->content);
  xmlNodePtr list = nullptr;
  const xmlParserErrors error =
      xmlParseInNodeContext(parent, text, static_cast<int>(strlen(text)),
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING, &list);
  if (error != XML_ERR_OK || !list || list->next || list->type != XML_ELEMENT_NODE) {
    xmlFreeNodeList(list);
    return nullptr;
  }
  return list;
}

std::vector<xmlNodePtr> UnfoldAll(const std::vector<const xmlNode*>& folds, xmlNodePtr parent) {
  if (folds.empty() || !parent) return {};
  size_t size = 0;
  for (const xmlNode* fold : folds) {
    if (!IsFolded(fold)) return {};
    size += strlen(reinterpret_cast<const char*>(fold->content));
  }
  // The parser takes the length as an int.
  if (size > static_cast<size_t>(INT_MAX)) return {};
  std::string text;
  text.reserve(size);
  for (const xmlNode* fold : folds)
    text += reinterpret_cast<const char*>(fold->content);
  xmlNodePtr list = nullptr;
  const xmlParserErrors error =
      xmlParseInNodeContext(parent, text.data(), static_cast<int>(text.size()),
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING, &list);
  std::vector<xmlNodePtr> elements;
  bool alike = error == XML_ERR_OK;
  for (xmlNodePtr n = list; alike && n; n = n->next) {
    alike = n->type == XML_ELEMENT_NODE;
    elements.push_back(n);
  }
  // Each fold holds one element, so as many elements as folds are theirs in order.
  if (!alike || elements.size() != folds.size()) {
    // All or nothing: the nodes are still chained here, so one call frees the whole list.
    xmlFreeNodeList(list);
    return {};
  }
  // Cut from its siblings, each element can be placed or freed alone.
  for (xmlNodePtr n : elements) {
    n->parent = nullptr;
    n->prev = n->next = nullptr;
  }
  return elements;
}

}  // namespace nimbrel::xml
