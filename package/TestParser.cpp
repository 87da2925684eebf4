#include "package/TestParser.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <strings.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "engine/TestDoc.h"
#include "package/internal/DtdCheck.h"
#include "resources/BuiltinResources.h"
#include "util/TextTools.h"
#include "util/XmlMarkup.h"
#include "util/XmlPtr.h"

namespace nimbrel {

namespace {

const char kCrLf[] = "\r\n";

using xml::QualifiedName;
using xml::Str;

bool IsElement(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && !n->ns && n->name &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

void CollectText(const xmlNode* n, std::string_view sep, std::string& out, bool& first) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (!c->content || !*c->content) continue;
      if (!first) out += sep;
      out += Str(c->content);
      first = false;
    } else if (c->type == XML_ELEMENT_NODE) {
      CollectText(c, sep, out, first);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      // Only in settings, which are read without substitution: an entity declared in the
      // document gives its text; an external one is never loaded.
      const auto* entity = reinterpret_cast<const xmlEntity*>(c->children);
      if (entity && entity->type == XML_ENTITY_DECL && entity->etype == XML_INTERNAL_GENERAL_ENTITY)
        CollectText(reinterpret_cast<const xmlNode*>(entity), sep, out, first);
    }
  }
}

bool HasChildElement(const xmlNode* n, const char* name) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (IsElement(c, name)) return true;
  return false;
}

// ---- Reading through libxml2 ----

constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NOENT;

struct TParseState {
  const TTestParserObj::TResolveDtd* Resolve = nullptr;
  bool SubsetPending = false;
  std::string SubsetSystemId;
  std::string Failure;  // the first failure: ours or the reader's
  std::exception_ptr Exception;
  // Called as each element of the question list ends, until an entity is referred to: the
  // nodes of an entity's text reach the tree without passing here.
  const std::function<void(xmlNode*)>* OnQuestion = nullptr;
  bool EntitySeen = false;
};

thread_local TParseState* gState = nullptr;
xmlExternalEntityLoader gPreviousLoader = nullptr;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("failed to load external entity \"" + path + "\"");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

xmlParserInputPtr LoadDtd(TParseState& s, xmlParserCtxtPtr ctxt) {
  std::string name = TTestParserObj::ChooseDtdName(s.SubsetSystemId);
  std::string data, where;
  if (s.Resolve && *s.Resolve) {
    where = (*s.Resolve)(name);
    data = ReadFile(where);
  } else {
    where = name;
    data = std::string(resources::Get(name.substr(0, name.size() - 4)));
  }
  if (data.size() > INT_MAX) throw std::runtime_error("DTD too large: " + where);
  xmlParserInputBufferPtr buf = xmlParserInputBufferCreateMem(
      data.data(), static_cast<int>(data.size()), XML_CHAR_ENCODING_NONE);
  if (!buf) throw std::bad_alloc();
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
  if (!input) {
    xmlFreeParserInputBuffer(buf);
    throw std::bad_alloc();
  }
  input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST where.c_str()));
  return input;
}

// The only external entity a test document may load is its DTD; everything else is refused.
xmlParserInputPtr LoadEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  TParseState* s = gState;
  if (!s) return gPreviousLoader ? gPreviousLoader(url, id, ctxt) : nullptr;
  if (s->SubsetPending) {
    s->SubsetPending = false;
    try {
      return LoadDtd(*s, ctxt);
    } catch (...) {
      if (!s->Exception) s->Exception = std::current_exception();
    }
  } else if (s->Failure.empty()) {
    s->Failure = "External entity \"" +
                 std::string(url  ? url
                             : id ? id
                                  : "") +
                 "\" refused: a test document may load no file but its DTD.";
  }
  if (ctxt) xmlStopParser(ctxt);
  return nullptr;
}

void OnExternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId,
                      const xmlChar* systemId) {
  if (gState && systemId) {
    gState->SubsetPending = true;
    gState->SubsetSystemId = Str(systemId);
  }
  xmlSAX2ExternalSubset(ctx, name, externalId, systemId);
  if (gState) gState->SubsetPending = false;
}

xmlEntityPtr OnGetEntity(void* ctx, const xmlChar* name) {
  if (gState) gState->EntitySeen = true;
  return xmlSAX2GetEntity(ctx, name);
}

// A child of the document element's questions element.
bool IsQuestionListItem(const xmlNode* el) {
  const xmlNode* list = el->parent;
  const xmlNode* root = list ? list->parent : nullptr;
  return root && root->type == XML_ELEMENT_NODE && root->parent &&
         root->parent->type == XML_DOCUMENT_NODE && el->type == XML_ELEMENT_NODE &&
         IsElement(list, "questions");
}

// Table markup is normalised as each element ends, while it is still at hand; so is each
// question, while it is still in the cache.
void OnEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                    const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  xmlNode* el = ctxt->node;
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  if (!el) return;
  xtf::NormalizeElement(el);
  TParseState* s = gState;
  if (s && s->OnQuestion && !s->EntitySeen && !s->Exception && IsQuestionListItem(el)) {
    try {
      (*s->OnQuestion)(el);
    } catch (...) {
      s->Exception = std::current_exception();
      xmlStopParser(ctxt);
    }
  }
}

// Each CDATA section stays a node of its own: the reader's default handler appends a section
// to one that ends the element, and the text forms would then lose the boundary ("a b"
// becoming "ab").
void OnCdataBlock(void* ctx, const xmlChar* value, int len) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (!ctxt || !ctxt->node) return;
  xmlNode* node = xmlNewCDataBlock(ctxt->myDoc, value, len);
  if (!node || !xmlAddChild(ctxt->node, node)) {
    xmlFreeNode(node);
    if (gState && gState->Failure.empty()) gState->Failure = "Out of memory";
    xmlStopParser(ctxt);
  }
}

void OnError(void*, xmlErrorPtr e) {
  TParseState* s = gState;
  if (!s || !e || e->level < XML_ERR_ERROR) return;
  // Prefixes and validity are the DTD check's business.
  if (e->domain == XML_FROM_NAMESPACE || e->domain == XML_FROM_VALID) return;
  if (!s->Failure.empty()) return;
  std::string msg = Str(BAD_CAST e->message);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
    msg.pop_back();
  s->Failure = e->line > 0 ? "Line " + std::to_string(e->line) + ": " + msg : msg;
}

void SilentGeneric(void*, const char*, ...) {}

// Installs the entity loader and silences the generic error channel for one parse.
class TParseScope {
 public:
  explicit TParseScope(TParseState& state)
      : loader_(xmlGetExternalEntityLoader()),
        generic_(xmlGenericError),
        genericCtx_(xmlGenericErrorContext) {
    gPreviousLoader = loader_;
    gState = &state;
    xmlSetExternalEntityLoader(LoadEntity);
    xmlSetGenericErrorFunc(nullptr, SilentGeneric);
  }
  ~TParseScope() {
    xmlSetExternalEntityLoader(loader_);
    xmlSetGenericErrorFunc(genericCtx_, generic_);
    gState = nullptr;
  }
  TParseScope(const TParseScope&) = delete;
  TParseScope& operator=(const TParseScope&) = delete;

 private:
  xmlExternalEntityLoader loader_;
  xmlGenericErrorFunc generic_;
  void* genericCtx_;
};

struct TMemoryReader {
  const std::string& Bytes;
  size_t Pos;
  static int Read(void* context, char* buffer, int len) {
    auto* r = static_cast<TMemoryReader*>(context);
    size_t n = std::min(static_cast<size_t>(len), r->Bytes.size() - r->Pos);
    std::memcpy(buffer, r->Bytes.data() + r->Pos, n);
    r->Pos += n;
    return static_cast<int>(n);
  }
};

using xml::TDocPtr;

TDocPtr ReadDocument(const std::string& bytes, const TTestParserObj::TResolveDtd& resolve,
                     const std::function<void(xmlNode*)>& onQuestion) {
  xmlInitParser();
  if (bytes.size() > INT_MAX) throw std::runtime_error("Document too large");
  CheckXmlAttributeBound(bytes, "The document");
  TParseState state;
  state.Resolve = &resolve;
  state.OnQuestion = &onQuestion;
  TDocPtr doc;
  bool wellFormed = false;
  {
    TParseScope scope(state);
    if (bytes.empty()) throw std::runtime_error("Document is empty");
    xml::TParserCtxtPtr owned(xmlNewParserCtxt());
    xmlParserCtxtPtr ctxt = owned.get();
    if (!ctxt) throw std::bad_alloc();
    ctxt->sax->externalSubset = OnExternalSubset;
    ctxt->sax->serror = OnError;
    ctxt->sax->endElementNs = OnEndElementNs;
    ctxt->sax->cdataBlock = OnCdataBlock;
    ctxt->sax->getEntity = OnGetEntity;
    // Read in pieces as from a file: a whole copy of a large document, freed at once, would
    // leave the allocator's thresholds raised and make freeing the tree much slower.
    TMemoryReader reader{bytes, 0};
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateIO(TMemoryReader::Read, nullptr, &reader, XML_CHAR_ENCODING_NONE);
    if (!buf) throw std::bad_alloc();
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
    if (!input) {
      xmlFreeParserInputBuffer(buf);
      throw std::bad_alloc();
    }
    if (inputPush(ctxt, input) < 0) {
      xmlFreeInputStream(input);
      throw std::bad_alloc();
    }
    xmlCtxtUseOptions(ctxt, kParseOptions);
    // Nothing looks IDs or references up in the tree: registering every attribute that the
    // DTD declares ID or IDREF would cost two declaration lookups per attribute.
    ctxt->loadsubset |= XML_SKIP_IDS;
    xmlParseDocument(ctxt);
    doc.reset(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    wellFormed = doc && ctxt->wellFormed != 0;
  }
  if (state.Exception) std::rethrow_exception(state.Exception);
  if (!state.Failure.empty()) throw std::runtime_error(state.Failure);
  if (!wellFormed || !doc) throw std::runtime_error("Document is not well-formed");
  return doc;
}

// ---- Building the model ----

// Question ids and the indices of their questions, whose Id holds the key: open addressing
// over one flat table, which stays in the cache where a node per id would not.
class TIdIndex {
 public:
  explicit TIdIndex(const TQuestionList& questions) : questions_(questions) {}

  // Adds the question at index under its Id; false when the id is taken.
  bool Add(int32_t index) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::string& id = questions_.Item(index)->Id;
    const size_t hash = std::hash<std::string_view>()(id);
    TSlot& slot = slots_[Probe(id, hash)];
    if (slot.Index >= 0) return false;
    slot = {static_cast<uint32_t>(hash), index};
    ++count_;
    return true;
  }

  // The index of the question with this id, or -1.
  int32_t Find(std::string_view id) const {
    if (slots_.empty()) return -1;
    return slots_[Probe(id, std::hash<std::string_view>()(id))].Index;
  }

 private:
  struct TSlot {
    uint32_t Hash = 0;
    int32_t Index = -1;
  };

  // The slot holding id, or the empty one where it goes.
  size_t Probe(std::string_view id, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const TSlot& slot = slots_[i];
      if (slot.Index < 0 ||
          (slot.Hash == static_cast<uint32_t>(hash) && questions_.Item(slot.Index)->Id == id))
        return i;
    }
  }

  void Grow() {
    std::vector<TSlot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const TSlot& slot : old) {
      if (slot.Index < 0) continue;
      // The full hash is gone; its low 32 bits place the slot as well, for a table this size.
      size_t i = slot.Hash & mask;
      while (slots_[i].Index >= 0)
        i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  const TQuestionList& questions_;
  std::vector<TSlot> slots_;
  size_t count_ = 0;
};

class TModelBuilder {
 public:
  TModelBuilder(TTestDoc& test, TIdsParser& ids)
      : test_(test), ids_(ids), questionIds_(test.Questions) {}

  // Reads one element of the question list while the document is read, in order. False when
  // it is no question or once reading one failed: the failure is the builder's to report, in
  // Build, if the document is valid.
  bool TakeQuestion(const xmlNode* el) {
    if (failure_) return false;
    try {
      return ReadListItem(el);
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  void Build(xmlNode* root) {
    if (failure_) std::rethrow_exception(failure_);
    const xmlNode *questions = nullptr, *selector = nullptr, *messages = nullptr;
    for (xmlNode* c = root->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (IsElement(c, "name"))
        test_.Name = xtf::NodeText(c, " ");
      else if (IsElement(c, "author"))
        test_.Author = xtf::NodeText(c, " ");
      else if (IsElement(c, "abstract"))
        test_.Abstract.SetText(CollapseSpaces(xtf::NodeText(c, " ")));
      else if (IsElement(c, "questions"))
        questions = c;
      else if (IsElement(c, "selector"))
        selector = c;
      else if (IsElement(c, "messages"))
        messages = c;
    }
    if (questions) ReadQuestions(questions);
    if (selector) ReadSections(selector);
    if (messages) ReadMessages(messages);
  }

 private:
  [[noreturn]] static void Fail(const std::string& message) { throw std::runtime_error(message); }
  // The message, CR LF and the offending element's markup.
  [[noreturn]] static void FailAt(const std::string& message, const xmlNode* el) {
    Fail(message + kCrLf + xml::Markup(el));
  }

  static void CheckIdStart(const std::string& id) {
    if (id[0] >= '0' && id[0] <= '9') Fail("Значение параметра id не должно начинаться с цифры");
  }

  int32_t FindQuestion(const std::string& token) const {
    if (IsDecimalInteger(token)) return test_.Questions.Find(token);
    return questionIds_.Find(token);
  }

  // The questions left in the tree (those of a document read whole) are all read before the
  // tree is freed: the model then lies together after the tree. Freed one by one as they were
  // read, they left the model scattered over the holes, which every page of the run walked.
  // Those read while the document was read are left as empty elements marked checked.
  void ReadQuestions(const xmlNode* el) {
    for (const xmlNode* c = el->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && !TDtdChecker::IsChecked(c)) ReadListItem(c);
  }

  // Reads a question into the model; false for an element of another name.
  bool ReadListItem(const xmlNode* c) {
    static const std::pair<const char*, TQuestionKind> kKinds[] = {
        {"single", TQuestionKind::Single},
        {"check", TQuestionKind::Check},
        {"text", TQuestionKind::Text},
        {"number", TQuestionKind::Number},
        {"box", TQuestionKind::Box}};
    for (const auto& [name, kind] : kKinds) {
      if (!IsElement(c, name)) continue;
      TQuestion* q = test_.AddQuestion(KindCode(kind), -1);
      if (!q) Fail(std::string("Question kind '") + name + "' is not registered");
      ReadQuestion(*q, c);
      return true;
    }
    return false;
  }

  void ReadQuestion(TQuestion& q, const xmlNode* el) {
    for (const xmlAttr* a = el->properties; a; a = a->next) {
      if (a->ns) continue;
      std::string value = xml::AttributeValue(a);
      if (xmlStrEqual(a->name, BAD_CAST "id")) {
        if (value.empty()) continue;
        CheckIdStart(value);
        q.Id = std::move(value);
        if (!questionIds_.Add(q.Index)) Fail("Идентификаторы вопросов должны быть уникальны");
      } else if (xmlStrEqual(a->name, BAD_CAST "random")) {
        q.RandomOrder = value == "y";
      } else if (xmlStrEqual(a->name, BAD_CAST "format")) {
        q.FreeFormat = value == "free";
      } else if (xmlStrEqual(a->name, BAD_CAST "rating")) {
        auto v = TryStrToInt(value);
        if (!v) FailAt("Значение параметра должно быть числом: ", el);
        q.FixedRating = *v;
      }
    }
    ReadContent(q, el);
    FlushContent(q);
  }

  // The body's text is gathered in pending_ and handed over before each answer and at the
  // end: consecutive texts merge into one item anyway.
  void FlushContent(TQuestion& q) {
    if (pending_.empty()) return;
    q.Content.AddText(pending_);
    pending_.clear();
  }

  // The body is written out as markup, escaped with blanks collapsed and without comments or
  // processing instructions; each answer element, at any depth, is read as an answer instead.
  void ReadContent(TQuestion& q, const xmlNode* node) {
    xml::TMarkupOptions body;
    body.AttributeEscape = TXmlEscape::Quoted;
    body.CollapseText = true;
    body.TakeElement = [this, &q](const xmlNode* c) {
      if (!IsElement(c, "answer")) return false;
      FlushContent(q);
      ReadAnswer(q, c);
      return true;
    };
    xml::AppendInnerMarkup(pending_, node, body);
  }

  void ReadAnswer(TQuestion& q, const xmlNode* el) {
    TAnswer& answer = q.NewAnswer();
    for (const xmlAttr* a = el->properties; a; a = a->next) {
      if (a->ns) continue;
      if (xmlStrEqual(a->name, BAD_CAST "rating")) {
        auto v = TryStrToInt(xml::AttributeValue(a));
        if (!v) FailAt("Значение параметра должно быть числом: ", el);
        answer.Rating = *v;
      } else if (xmlStrEqual(a->name, BAD_CAST "right")) {
        answer.SetRight(xml::AttributeValue(a));
      }
    }
    if (HasChildElement(el, "answer"))
      FailAt("Элемент answer не может содержать другие элементы answer: ", el);
    scratch_.clear();
    xml::AppendInnerMarkup(scratch_, el);
    answer.Text = CollapseSpaces(scratch_);
  }

  void ReadSections(const xmlNode* el) {
    for (const xmlNode* c = el->children; c; c = c->next) {
      if (!IsElement(c, "section")) continue;
      TSection* s = test_.AddSection(-1);
      ReadSection(*s, c);
    }
  }

  void ReadSection(TSection& s, const xmlNode* el) {
    for (const xmlAttr* a = el->properties; a; a = a->next) {
      if (a->ns || !xmlStrEqual(a->name, BAD_CAST "id")) continue;
      std::string id = xml::AttributeValue(a);
      if (id.empty()) continue;
      CheckIdStart(id);
      for (int32_t i = 0; i < test_.Sections.Count(); ++i)
        if (test_.Sections.Items(i) != &s && test_.Sections.Items(i)->Id == id)
          Fail("Идентификаторы секций должны быть уникальны");
      s.Id = id;
    }
    for (const xmlNode* c = el->children; c; c = c->next) {
      if (IsElement(c, "name"))
        s.Name = Trim(CollapseSpaces(xtf::NodeText(c, " ")));
      else if (IsElement(c, "allout"))
        ReadQuestionList(c, s.Allout, s.AlloutCount, s.AlloutRandom);
      else if (IsElement(c, "goodout"))
        ReadQuestionList(c, s.Goodout, s.GoodoutCount, s.GoodoutRandom);
      else if (IsElement(c, "midlout"))
        ReadQuestionList(c, s.Midlout, s.MidloutCount, s.MidloutRandom);
      else if (IsElement(c, "badout"))
        ReadQuestionList(c, s.Badout, s.BadoutCount, s.BadoutRandom);
    }
  }

  void ReadQuestionList(const xmlNode* el, TIntegerList& list, int32_t& count, bool& random) {
    for (const xmlAttr* a = el->properties; a; a = a->next) {
      if (a->ns) continue;
      std::string value = xml::AttributeValue(a);
      if (xmlStrEqual(a->name, BAD_CAST "idref")) {
        ids_.Parse(value);
        for (const std::string& token : ids_.Ids) {
          int32_t i = FindQuestion(token);
          if (i < 0) FailAt("Вопрос с id=" + token + " не найден", el);
          list.Add(i);
        }
      } else if (xmlStrEqual(a->name, BAD_CAST "count")) {
        auto v = TryStrToInt(value);
        if (!v) FailAt("Значение параметра должно быть числом", el);
        count = *v;
      } else if (xmlStrEqual(a->name, BAD_CAST "random")) {
        random = value == "y";
      }
    }
  }

  bool ListsAll() const {
    for (const std::string& t : ids_.Ids)
      if (SameTextAscii(t, "all")) return true;
    return false;
  }

  void ReadMessages(const xmlNode* el) {
    for (const xmlNode* c = el->children; c; c = c->next) {
      bool section = IsElement(c, "sectmsg");
      if (!section && !IsElement(c, "questmsg")) continue;
      TTestMessage* m = test_.AddMessage(-1);
      m->TargetKind = section ? tkSection : tkQuestion;
      ReadMessage(*m, c);
    }
  }

  void ReadMessage(TTestMessage& m, const xmlNode* el) {
    const bool section = m.TargetKind == tkSection;
    for (const xmlAttr* a = el->properties; a; a = a->next) {
      if (a->ns) continue;
      if (xmlStrEqual(a->name, BAD_CAST "idref")) {
        ids_.Parse(xml::AttributeValue(a));
        if (ListsAll()) continue;
        for (const std::string& token : ids_.Ids) {
          int32_t i = section ? test_.Sections.FindById(token) : FindQuestion(token);
          if (i < 0)
            FailAt((section ? "Секция с id=" + token + " не найдена"
                            : "Вопрос с id=" + token + " не найден"),
                   el);
          m.Ids.Add(i);
        }
      } else if (xmlStrEqual(a->name, BAD_CAST "idrating")) {
        ids_.Parse(xml::AttributeValue(a));
        if (ListsAll()) continue;
        for (const std::string& token : ids_.Ids) {
          if (token == "good")
            m.Levels.Add(rlGood);
          else if (token == "middle")
            m.Levels.Add(rlMiddle);
          else if (token == "bad")
            m.Levels.Add(rlBad);
          else
            FailAt("Недопустимое значение параметра", el);
        }
      }
    }
    if (HasChildElement(el, "answer"))
      FailAt("Элемент " + QualifiedName(el) + " не может содержать элементы answer: ", el);
    m.Text = CollapseSpaces(xml::InnerMarkup(el));
  }

  TTestDoc& test_;
  TIdsParser& ids_;
  TIdIndex questionIds_;
  std::string pending_;
  std::string scratch_;         // an answer's markup, before its blanks are collapsed
  std::exception_ptr failure_;  // of the first question read while the document was read
};

void NormalizeCellAttributes(xmlNode* el, bool cell) {
  for (xmlAttr* a = el->properties; a;) {
    xmlAttr* next = a->next;
    if (!a->ns) {
      std::string name = Str(a->name);
      std::string value = xml::AttributeValue(a);
      if ((name == "align" && (value == "justify" || value == "char")) || name == "char" ||
          name == "charoff" || (name == "valign" && value == "baseline" && !cell))
        xmlRemoveProp(a);
      else if (name == "valign" && value == "baseline" && cell)
        xmlSetProp(el, BAD_CAST "valign", BAD_CAST "top");
    }
    a = next;
  }
}

}  // namespace

void TIdsParser::Parse(std::string_view text) {
  Ids.clear();
  std::string token;
  for (char c : text) {
    if (c != ' ') {
      token += c;
    } else if (!token.empty()) {
      Ids.push_back(std::move(token));
      token.clear();
    }
  }
  if (!token.empty()) Ids.push_back(std::move(token));
}

std::string TTestParserObj::ChooseDtdName(std::string_view systemId) {
  size_t p = systemId.find_last_of("/\\:");
  std::string_view file = p == std::string_view::npos ? systemId : systemId.substr(p + 1);
  if (SameTextAscii(file, "XTF_v1p1.dtd")) return "XTF_v1p1.dtd";
  if (SameTextAscii(file, "XTF_v1p2.dtd")) return "XTF_v1p2.dtd";
  return "XTF_v1p0.dtd";
}

void TTestParserObj::ParseTest(const std::string& bytes, TTestDoc& test) {
  LastValidationError.clear();
  TModelBuilder builder(test, IdsParser);
  // Each question is checked and read as it ends and then emptied, as long as every one
  // before it passed: the DTD check afterwards takes it for valid, so the first violation is
  // the one it finds in the whole document, and the model is built only from a valid one.
  // Only the built-in DTDs, which allow one question list, are relied on: a document that
  // declares anything of its own is checked and read after it is read.
  std::unique_ptr<TDtdChecker> checker;
  bool streaming = true;
  std::function<void(xmlNode*)> onQuestion = [&](xmlNode* el) {
    if (!streaming) return;
    xmlDoc* doc = el->doc;
    if (!doc || !doc->intSubset || doc->intSubset->children || !doc->extSubset) {
      streaming = false;
      return;
    }
    if (!checker) checker = std::make_unique<TDtdChecker>(doc);
    if (checker->CheckSubtree(el) || !builder.TakeQuestion(el)) {
      streaming = false;
      return;
    }
    TDtdChecker::MarkChecked(el);
    xmlFreeNodeList(el->children);
    el->children = el->last = nullptr;
    xmlFreePropList(el->properties);
    el->properties = nullptr;
    // The question list's declaration is a repeated choice of the kinds, so one checked
    // element stands for the whole run of them. Freeing the others, and the blanks between,
    // as each question ends lets the next question's nodes reuse their memory: kept to the
    // end, they left a hole between every two questions of the model for the whole run.
    xmlNode* kept = el->prev;
    while (kept && kept->type == XML_TEXT_NODE && xmlIsBlankNode(kept))
      kept = kept->prev;
    if (kept && TDtdChecker::IsChecked(kept)) {
      while (el->prev != kept) {
        xmlNode* blank = el->prev;
        xmlUnlinkNode(blank);
        xmlFreeNode(blank);
      }
      xmlUnlinkNode(el);
      xmlFreeNode(el);
    }
  };
  TDocPtr doc = ReadDocument(bytes, OnResolveDtd, onQuestion);
  checker.reset();
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (auto violation = CheckDtd(doc.get())) {
    LastValidationError = violation->Message;
    throw std::runtime_error(LastValidationError);
  }
  builder.Build(root);
}

std::unique_ptr<TMarkProfile> TTestParserObj::ReadMarkProfile(const xmlNode* element) {
  if (!element || element->type != XML_ELEMENT_NODE || QualifiedName(element) != "mark-profile")
    throw std::runtime_error("Документ XML не является документом профиля оценок");
  if (!element->children) return nullptr;
  auto profile = std::make_unique<TMarkProfile>();
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (IsElement(c, "for-minimum")) {
      profile->DefaultMark = xtf::NodeText(c, "");
    } else if (IsElement(c, "for-result")) {
      std::string value = xml::Take(xmlGetNoNsProp(c, BAD_CAST "value"));
      profile->Elements.Add(StrToInt(value), xtf::NodeText(c, ""));
    }
  }
  return profile;
}

namespace xtf {

std::string NodeText(const xmlNode* node, std::string_view separator) {
  std::string out;
  bool first = true;
  if (node) CollectText(node, separator, out, first);
  return out;
}

void NormalizeElement(xmlNode* el) {
  if (el->type != XML_ELEMENT_NODE || el->ns || !el->parent ||
      el->parent->type == XML_DOCUMENT_NODE)
    return;
  if (xmlStrEqual(el->name, BAD_CAST "table")) {
    for (xmlNode* c = el->children; c;) {
      xmlNode* next = c->next;
      if (IsElement(c, "caption")) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      }
      c = next;
    }
  } else if (xmlStrEqual(el->name, BAD_CAST "tr")) {
    NormalizeCellAttributes(el, false);
  } else if (xmlStrEqual(el->name, BAD_CAST "td")) {
    NormalizeCellAttributes(el, true);
  }
}

}  // namespace xtf

}  // namespace nimbrel
