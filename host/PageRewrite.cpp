#include "host/PageRewrite.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "presentation/Prefixes.h"
#include "util/HtmlWrite.h"
#include "util/PointerTable.h"
#include "util/ScopeGuard.h"
#include "util/TextTools.h"
#include "util/XmlPtr.h"

namespace nimbrel::web {

namespace {

// The text up to the first '?' or '#'.
std::string_view WithoutQuery(std::string_view s) {
  return s.substr(0, s.find_first_of("?#"));
}

bool IsAnswerField(std::string_view name) {
  return name.size() >= 5 && SameTextAscii(name.substr(0, 5), "ANSW/");
}

}  // namespace

TPrefixes DefaultPrefixes() {
  return {std::string(CommandPrefix), std::string(TestResourcePrefix),
          std::string(SystemResourcePrefix)};
}

namespace {

// Whether NAME is LOWER in any case of its ASCII letters (strcasecmp, without a call into the
// C library for each of a page's names).
bool NameIs(const char* name, std::string_view lower) {
  for (char l : lower) {
    char c = *name++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    if (c != l) return false;
  }
  return *name == 0;
}

// The attributes that hold addresses: the only places where a prefix is rewritten.
bool IsAddressAttribute(const char* name) {
  const char c = static_cast<char>(*name | 0x20);  // the first letter in lower case
  if (c != 'h' && c != 's' && c != 'a' && c != 'f') return false;
  return NameIs(name, "href") || NameIs(name, "src") || NameIs(name, "action") ||
         NameIs(name, "formaction");
}

// The member name the browser will ask for: it removes "." and ".." segments from the
// path before it sends it, so "./a.gif" comes as "a.gif".
std::string RequestedMember(std::string_view rest) {
  std::vector<std::string_view> segments;
  std::string_view path = rest;
  for (;;) {
    size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    if (slash + 1 == path.size()) segments.push_back({});
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return LowerAscii(PercentDecode(out, false));
}

// A package member's name may hold "#" or "?", which the browser would take for the start
// of a fragment or a query and cut off the name: they are escaped, and TestResource
// decodes them again.
std::string TestSourcePath(std::string_view rest) {
  std::string out = "/res/test/";
  for (char c : rest)
    out += c == '#' ? "%23" : c == '?' ? "%3F" : std::string(1, c);
  return out;
}

std::string AttributeValue(xmlNode* element, xmlAttr* attr) {
  return xml::Take(xmlNodeListGetString(element->doc, attr->children, 1));
}

// Scans what the page offers and, where SERIAL is given, rewrites the prefixes of its
// address attributes into the host's paths. Text is never touched.
struct TWalk {
  const TPrefixes& prefixes;
  std::optional<uint64_t> serial;
  TPageTargets& targets;
  const std::string command = prefixes.Command + "/", test = prefixes.TestResource + "/",
                    system = prefixes.SystemResource + "/";
};

void WalkNode(xmlNode* n, const TWalk& w);

void WalkNodes(xmlNode* node, const TWalk& w) {
  for (xmlNode* n = node; n; n = n->next)
    WalkNode(n, w);
}

// N and everything below it.
void WalkNode(xmlNode* n, const TWalk& w) {
  const TPrefixes& prefixes = w.prefixes;
  const std::optional<uint64_t>& serial = w.serial;
  TPageTargets& targets = w.targets;
  const std::string &command = w.command, &test = w.test, &system = w.system;
  if (n->type == XML_ELEMENT_NODE) {
    const char* element = reinterpret_cast<const char*>(n->name);
    const char first = static_cast<char>(*element | 0x20);
    if ((first == 'i' || first == 's' || first == 't' || first == 'b') &&
        (NameIs(element, "input") || NameIs(element, "select") || NameIs(element, "textarea") ||
         NameIs(element, "button"))) {
      xml::TStringPtr name(xmlGetProp(n, BAD_CAST "name"));
      if (name && IsAnswerField(xml::Str(name.get())))
        targets.Answers.insert(LowerAscii(xml::Str(name.get())));
    }
    for (xmlAttr* a = n->properties; a; a = a->next) {
      const char* attr = reinterpret_cast<const char*>(a->name);
      if (!IsAddressAttribute(attr)) continue;
      std::string value = AttributeValue(n, a);
      std::string_view v = value;
      std::optional<std::string> served;
      if (v.starts_with(command)) {
        std::string_view rest = v.substr(command.size());
        targets.Commands.insert(PercentDecode(WithoutQuery(rest), false));
        if (serial) served = "/cmd/" + std::to_string(*serial) + "/" + std::string(rest);
      } else if (v.starts_with(test)) {
        std::string_view rest = v.substr(test.size());
        targets.Resources.insert(RequestedMember(rest));
        served = TestSourcePath(rest);
      } else if (v.starts_with(system)) {
        served = "/res/sys/" + std::string(v.substr(system.size()));
      } else if (NameIs(attr, "href") && !value.empty() && value[0] != '#' &&
                 !v.starts_with(prefixes.TestResource) && !v.starts_with(prefixes.SystemResource)) {
        targets.Links.insert(value);
      }
      if (serial && served) xmlSetProp(n, a->name, BAD_CAST served->c_str());
    }
  }
  WalkNodes(n->children, w);
}

void WalkPage(xmlNode* node, const TPrefixes& prefixes, std::optional<uint64_t> serial,
              TPageTargets& targets) {
  WalkNodes(node, TWalk{prefixes, serial, targets});
}

// --- whether a tree reads back as it is -----------------------------------------

// A name the HTML parser reads as it is (it lowers the case of names).
bool PlainName(const xmlChar* name) {
  if (!name || !(*name >= 'a' && *name <= 'z')) return false;
  for (const xmlChar* c = name; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-')) return false;
  return true;
}

// An address the HTML writer leaves as it is: it URI-escapes other characters and drops
// leading blanks of href, action, src and an anchor's name.
bool PlainAddress(std::string_view value) {
  static constexpr std::array<bool, 256> kKept = [] {
    std::array<bool, 256> keep{};
    for (int c = 0; c < 256; ++c)
      keep[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (unsigned char c : std::string_view("-_.!~*'()@/:=?;#%&,+<>"))
      keep[c] = true;
    return keep;
  }();
  for (char c : value)
    if (!kKept[static_cast<unsigned char>(c)]) return false;
  return true;
}

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | HTML_PARSE_NODEFDTD;

xmlNode* FirstElement(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST name)) return c;
  return nullptr;
}

// Whether the HTML parser keeps an element that begins inside another there: the start of
// some elements closes others (a "p" closes an open "b"). Asked of the parser itself, once
// for each pair of names (plain lower-case names), and for all the new pairs of a page in
// one reading: the parser is slow to set up on a large heap.
class TPairs {
 public:
  // Known: whether the child stays; unknown pairs are noted for Check.
  bool Stays(const char* parent, const char* child) {
    std::lock_guard<std::mutex> hold(lock_);
    key_.assign(parent).append(1, ' ').append(child);
    if (auto it = known_.find(key_); it != known_.end()) return it->second;
    asked_.emplace(key_);
    return true;
  }
  // Whether every pair noted since the last Check stays.
  bool Check() {
    std::lock_guard<std::mutex> hold(lock_);
    if (asked_.empty()) return true;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& k : asked_)
      pairs.emplace_back(k.substr(0, k.find(' ')), k.substr(k.find(' ') + 1));
    asked_.clear();
    // Each pair in a block of its own; a pair the parser keeps reads back as written.
    std::string probe = "<html><body>";
    for (const auto& [parent, child] : pairs)
      probe += "<div>" + Open(parent) + Open(child) + Close(child) + Close(parent) + "</div>";
    probe += "</body></html>";
    xml::TDocPtr doc(Parse(probe));
    xmlNode* block = FirstChildElement(FirstElement(xmlDocGetRootElement(doc.get()), "body"));
    bool all = true;
    for (const auto& [parent, child] : pairs) {
      xmlNode* p = block ? FirstChildElement(block) : nullptr;
      xmlNode* c = p ? FirstChildElement(p) : nullptr;
      bool alike = block && xmlStrEqual(block->name, BAD_CAST "div") && p &&
                   xmlStrEqual(p->name, BAD_CAST parent.c_str()) && !NextElement(p) && c &&
                   xmlStrEqual(c->name, BAD_CAST child.c_str()) && !NextElement(c) && !c->children;
      // Anything else is asked again alone, in the body.
      bool stays = alike || Alone(parent, child);
      known_.emplace(parent + " " + child, stays);
      all = all && stays;
      block = alike ? NextElement(block) : nullptr;
    }
    return all;
  }

 private:
  static bool Void(const std::string& name) {
    const htmlElemDesc* info = htmlTagLookup(BAD_CAST name.c_str());
    return info && info->empty;
  }
  static std::string Open(const std::string& name) { return "<" + name + ">"; }
  static std::string Close(const std::string& name) {
    return Void(name) ? std::string() : "</" + name + ">";
  }
  static xml::TDocPtr Parse(const std::string& html) {
    return xml::TDocPtr(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                       kParseOptions));
  }
  static xmlNode* NextElement(xmlNode* n) {
    for (n = n->next; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
  }
  static xmlNode* FirstChildElement(xmlNode* parent) {
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
  }
  static bool Alone(const std::string& parent, const std::string& child) {
    std::string inner = Open(child) + Close(child);
    std::string probe = parent == "head"   ? "<html><head>" + inner + "</head><body></body></html>"
                        : parent == "body" ? "<html><body>" + inner + "</body></html>"
                                           : "<html><body>" + Open(parent) + inner + Close(parent) +
                                                 "</body></html>";
    xml::TDocPtr doc(Parse(probe));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNode* at = parent == "head" ? FirstElement(root, "head") : FirstElement(root, "body");
    if (parent != "head" && parent != "body") at = FirstElement(at, parent.c_str());
    return at && FirstElement(at, child.c_str()) != nullptr;
  }

  std::mutex lock_;
  std::map<std::string, bool, std::less<>> known_;
  std::set<std::string> asked_;
  std::string key_;
};

TPairs& Pairs() {
  static TPairs pairs;
  return pairs;
}

// What the check asks of each name, kept for one tree: a transformation's names come from
// one dictionary, so a page of thousands of elements asks about a few dozen names.
class TNames {
 public:
  struct TElement {
    bool Plain, Page, Form, Body;  // Page: html, head or body
    const htmlElemDesc* Info;
  };
  const TElement& Element(const xmlChar* name) {
    auto [e, added] = elements_.Find(name);
    if (added) {
      thread_local TNameMemo<TElement> known;
      e = known.Get(name, [](const xmlChar* n) {
        const bool body = xmlStrEqual(n, BAD_CAST "body");
        return TElement{PlainName(n),
                        body || xmlStrEqual(n, BAD_CAST "html") || xmlStrEqual(n, BAD_CAST "head"),
                        xmlStrEqual(n, BAD_CAST "form") != 0, body, xml::HtmlElementInfo(n)};
      });
    }
    return e;
  }
  struct TAttribute {
    bool Plain, Address, Name;  // Address: href, action or src
  };
  const TAttribute& Attribute(const xmlChar* name) {
    auto [a, added] = attributes_.Find(name);
    if (added) {
      thread_local TNameMemo<TAttribute> known;
      a = known.Get(name, [](const xmlChar* n) {
        const char* s = reinterpret_cast<const char*>(n);
        return TAttribute{PlainName(n),
                          NameIs(s, "href") || NameIs(s, "action") || NameIs(s, "src"),
                          NameIs(s, "name")};
      });
    }
    return a;
  }
  bool Stays(TPairs& pairs, const xmlChar* parent, const xmlChar* child) {
    auto [stays, added] = pairs_.Find({parent, child});
    if (added)
      stays =
          pairs.Stays(reinterpret_cast<const char*>(parent), reinterpret_cast<const char*>(child));
    return stays;
  }

 private:
  TPointerTable<const xmlChar*, TElement> elements_;
  TPointerTable<const xmlChar*, TAttribute> attributes_;
  TPointerTable<std::pair<const xmlChar*, const xmlChar*>, bool> pairs_;
};

}  // namespace

// Whether the HTML of DOC, read by the HTML parser, gives DOC again, node for node: only
// then may the page be served from the tree. Anything unsure answers no.
bool ReadsBackAlike(xmlDoc* doc) {
  if (!doc || doc->type != XML_HTML_DOCUMENT_NODE || doc->intSubset) return false;
  xmlNode* root = nullptr;
  for (xmlNode* n = doc->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && !root) {
      root = n;
    } else if (!(n->type == XML_TEXT_NODE && n == doc->children && n->name == xmlStringTextNoenc &&
                 xmlStrEqual(n->content, BAD_CAST "<!DOCTYPE html>\n"))) {
      return false;  // the parser keeps only a doctype and the root
    }
  }
  if (!root || !xmlStrEqual(root->name, BAD_CAST "html") || root->ns || root->nsDef) return false;
  // The root holds a head, then a body, nothing else.
  xmlNode* head = nullptr;
  xmlNode* body = nullptr;
  for (xmlNode* c = root->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "head") && !head && !body)
      head = c;
    else if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "body") && !body)
      body = c;
    else
      return false;
  }
  for (xmlAttr* a = root->properties; a; a = a->next)
    if (!PlainName(a->name) || a->ns) return false;
  int forms = 0;
  TPairs& pairs = Pairs();
  TNames names;
  // Depth first over everything below the root, without recursion: pages can be deep.
  xmlNode* n = root->children;
  while (n) {
    xmlNode* parent = n->parent;
    const char* parentName = reinterpret_cast<const char*>(parent->name);
    switch (n->type) {
      case XML_ELEMENT_NODE: {
        const TNames::TElement& e = names.Element(n->name);
        if (!e.Plain || n->ns || n->nsDef) return false;
        bool top = parent == root;
        if (!top && e.Page) return false;
        if (e.Form && forms++ > 0) return false;
        const htmlElemDesc* info = e.Info;
        // Written without an end tag: an empty element, or one the writer leaves open.
        if (info && info->empty && n->children) return false;
        if (info && !info->empty && info->saveEndTag && !n->children && !e.Body) return false;
        if (!top && !names.Stays(pairs, parent->name, n->name)) return false;
        for (xmlAttr* a = n->properties; a; a = a->next) {
          const TNames::TAttribute& at = names.Attribute(a->name);
          if (!at.Plain || a->ns) return false;
          if (a->children && (a->children->type != XML_TEXT_NODE || a->children->next))
            return false;
          std::string_view v =
              a->children && a->children->content
                  ? std::string_view(reinterpret_cast<const char*>(a->children->content))
                  : std::string_view();
          if (v.find('\r') != std::string_view::npos) return false;
          // The writer escapes href, action, src and an anchor's name.
          const bool escaped =
              at.Address || (at.Name && NameIs(reinterpret_cast<const char*>(n->name), "a"));
          if (escaped && !PlainAddress(v)) return false;
        }
        break;
      }
      case XML_TEXT_NODE: {
        // The parser reads CR as a line end, and puts text of the root or the head in a
        // paragraph.
        std::string_view v = n->content ? reinterpret_cast<const char*>(n->content) : "";
        if (n->name == xmlStringTextNoenc || parent == root || v.find('\r') != std::string::npos)
          return false;
        if (xmlStrEqual(parent->name, BAD_CAST "head")) return false;
        if ((strcmp(parentName, "script") == 0 || strcmp(parentName, "style") == 0) &&
            v.find("</") != std::string::npos)
          return false;
        break;
      }
      case XML_COMMENT_NODE:
        if (parent == root) return false;
        break;
      default:
        return false;
    }
    // The next node in document order below the root, leaving the nodes done.
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    for (;;) {
      if (n->type == XML_ELEMENT_NODE && names.Element(n->name).Form) --forms;
      if (n->next) {
        n = n->next;
        break;
      }
      n = n->parent;
      if (n == root) return pairs.Check();
    }
  }
  return pairs.Check();
}

namespace {

using TDoc = xml::TDocPtr;

TDoc ParsePage(const std::string& html) {
  // No default DOCTYPE: one the page lacks would change how the browser lays it out.
  constexpr int options = kParseOptions;
  TDoc doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (!doc || !xmlDocGetRootElement(doc.get())) {
    static const std::string empty = "<html><head></head><body></body></html>";
    doc.reset(
        htmlReadMemory(empty.data(), static_cast<int>(empty.size()), nullptr, "UTF-8", options));
  }
  return doc;
}

std::string WritePage(xmlDoc* doc) {
  // A page that declares UTF-8 (every one a transformation draws) in one pass over the tree;
  // the same bytes libxml2's writer gives without an encoder.
  std::optional<std::string> text = xml::HtmlDocumentTextInOnePass(doc);
  std::string html;
  if (text) {
    html = std::move(*text);
  } else {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    htmlDocContentDumpFormatOutput(out, doc, "UTF-8", 0);
    xmlOutputBufferFlush(out);
    html.assign(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                xmlOutputBufferGetSize(out));
    xmlOutputBufferClose(out);
  }
  while (!html.empty() && html.back() == '\n')
    html.pop_back();
  return html;
}

// Reading a large page without holding all of its tree. Once an element ends, the finished
// nodes before it under the same parent are walked, written and replaced by one text node
// holding their HTML, which the writer copies as it is: the page written at the end is the
// same. The parser looks only at the open elements and at the last child of the one it is
// in (whether blanks are kept), never at those earlier nodes. The root's own children (the
// head, the body) stay, for the host script.
class TFoldingReader {
 public:
  TFoldingReader(const TWalk& walk, size_t batch)
      : walk_(walk), batch_(std::max<size_t>(batch, 1)) {}
  ~TFoldingReader() {
    if (out_) xmlOutputBufferClose(out_);
  }
  TFoldingReader(const TFoldingReader&) = delete;
  TFoldingReader& operator=(const TFoldingReader&) = delete;

  // What htmlReadMemory gives, with the folds.
  TDoc Read(const std::string& html, int options) {
    xmlInitParser();
    htmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size()));
    if (!ctxt) return nullptr;  // as htmlReadMemory: no bytes, or no memory
    TScopeGuard freeContext([&] { xmlFreeParserCtxt(ctxt); });
    if (!ctxt->sax) return nullptr;
    htmlDefaultSAXHandlerInit();
    memcpy(ctxt->sax, &htmlDefaultSAXHandler, sizeof(xmlSAXHandlerV1));
    end_ = ctxt->sax->endElement;
    ctxt->sax->endElement = &TFoldingReader::EndElement;
    self_ = this;
    TScopeGuard forget([] { self_ = nullptr; });
    htmlCtxtUseOptions(ctxt, options);
    ctxt->html = 1;
    if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8")) {
      xmlSwitchToEncoding(ctxt, utf8);
      if (ctxt->input->encoding) xmlFree(const_cast<xmlChar*>(ctxt->input->encoding));
      ctxt->input->encoding = xmlStrdup(BAD_CAST "UTF-8");
    }
    htmlParseDocument(ctxt);
    TDoc doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    if (ctxt->dictNames && doc && doc->dict == ctxt->dict) ctxt->dict = nullptr;
    if (failed_) throw std::bad_alloc();
    return doc;
  }

 private:
  // A text node that holds folded HTML: its size and room.
  struct THolder {
    const TFoldingReader* Owner;
    size_t Size, Room;
  };

  static void EndElement(void* context, const xmlChar* name) {
    auto ctxt = static_cast<htmlParserCtxtPtr>(context);
    TFoldingReader* self = self_;
    xmlNodePtr ended = ctxt->node;
    if (self->end_) self->end_(context, name);
    xmlNodePtr parent = ctxt->node;
    if (self->failed_ || !ended || !parent || ended->parent != parent || parent->last != ended ||
        parent->type != XML_ELEMENT_NODE || !parent->parent ||
        parent->parent->type != XML_ELEMENT_NODE)
      return;
    self->Fold(parent, ended);
  }

  // The parser names no text node so.
  THolder* Holder(xmlNodePtr n) const {
    if (n->type != XML_TEXT_NODE || n->name != xmlStringTextNoenc || !n->psvi) return nullptr;
    auto* h = static_cast<THolder*>(n->psvi);
    return h->Owner == this ? h : nullptr;
  }

  void Fold(xmlNodePtr parent, xmlNodePtr ended) {
    size_t waiting = 0;
    xmlNodePtr first = ended;
    for (xmlNodePtr n = ended->prev; n && !Holder(n); n = n->prev) {
      first = n;
      ++waiting;
    }
    if (waiting < batch_) return;
    if (!out_) {
      out_ = xmlOutputBufferCreateIO(&TFoldingReader::Append, nullptr, this, nullptr);
      if (!out_) return Fail();
    }
    xmlNodePtr holder = first->prev;
    if (!holder) {
      // Linked by hand: xmlAddPrevSibling would merge it into a text node beside it.
      holder = xmlNewDocText(parent->doc, nullptr);
      if (!holder) return Fail();
      holders_.push_back({this, 0, 0});
      holder->name = xmlStringTextNoenc;
      holder->psvi = &holders_.back();
      holder->parent = parent;
      holder->next = first;
      first->prev = holder;
      parent->children = holder;
    }
    holder_ = holder;
    for (xmlNodePtr n = first; n != ended;) {
      xmlNodePtr next = n->next;
      WalkNode(n, walk_);
      htmlNodeDumpFormatOutput(out_, n->doc, n, "UTF-8", 0);
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      n = next;
    }
    if (xmlOutputBufferFlush(out_) < 0) Fail();
  }

  // The HTML of folded nodes, put at the end of the text node that holds them, whose room
  // grows by doubling.
  static int Append(void* context, const char* data, int length) {
    auto& self = *static_cast<TFoldingReader*>(context);
    xmlNodePtr node = self.holder_;
    THolder& h = *static_cast<THolder*>(node->psvi);
    const auto n = static_cast<size_t>(length);
    if (h.Size + n + 1 > h.Room) {
      const size_t room = std::max(h.Size + n + 1, 2 * h.Room);
      auto* grown = static_cast<xmlChar*>(xmlRealloc(node->content, room));
      if (!grown) {
        self.Fail();
        return -1;
      }
      node->content = grown;
      h.Room = room;
    }
    memcpy(node->content + h.Size, data, n);
    h.Size += n;
    node->content[h.Size] = 0;
    return length;
  }

  void Fail() { failed_ = true; }

  static thread_local TFoldingReader* self_;
  const TWalk& walk_;
  const size_t batch_;  // finished nodes folded at once
  endElementSAXFunc end_ = nullptr;
  xmlOutputBufferPtr out_ = nullptr;
  xmlNodePtr holder_ = nullptr;
  std::deque<THolder> holders_;  // stable addresses, pointed to by the holders' psvi
  bool failed_ = false;
};

thread_local TFoldingReader* TFoldingReader::self_ = nullptr;

xmlNode* ChildElement(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE &&
        strcasecmp(reinterpret_cast<const char*>(c->name), name) == 0)
      return c;
  return nullptr;
}

// The serial and the host script (a file, never inline), first in the head.
void AddHostScript(xmlDoc* doc, uint64_t serial) {
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* head = ChildElement(root, "head");
  if (!head) {
    head = xmlNewDocNode(doc, nullptr, BAD_CAST "head", nullptr);
    if (root->children)
      xmlAddPrevSibling(root->children, head);
    else
      xmlAddChild(root, head);
  }
  xmlNode* meta = xmlNewDocNode(doc, nullptr, BAD_CAST "meta", nullptr);
  xmlNewProp(meta, BAD_CAST "name", BAD_CAST "nimbrel-page");
  xmlNewProp(meta, BAD_CAST "content", BAD_CAST std::to_string(serial).c_str());
  xmlNode* script = xmlNewDocNode(doc, nullptr, BAD_CAST "script", BAD_CAST "");
  xmlNewProp(script, BAD_CAST "src", BAD_CAST "/_host/host.js");
  xmlNewProp(script, BAD_CAST "defer", nullptr);
  if (head->children) {
    xmlAddPrevSibling(head->children, meta);
  } else {
    xmlAddChild(head, meta);
  }
  xmlAddNextSibling(meta, script);
}

// HTML, when given, is let go once read: it need not be held beside the page written from it.
TServedPage Prepare(const std::string& html, std::string* drop, const TPrefixes& prefixes,
                    uint64_t serial, bool withScript, TFolding folding) {
  TServedPage page;
  const TWalk walk{prefixes, serial, page.Targets};
  TDoc doc;
  if (html.size() >= folding.From)
    doc = TFoldingReader(walk, folding.Batch).Read(html, kParseOptions);
  if (!doc || !xmlDocGetRootElement(doc.get())) doc = ParsePage(html);
  if (drop) std::string().swap(*drop);
  WalkNodes(xmlDocGetRootElement(doc.get()), walk);
  if (withScript) AddHostScript(doc.get(), serial);
  page.Html = WritePage(doc.get());
  return page;
}

}  // namespace

TServedPage PreparePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial,
                        bool withScript, TFolding folding) {
  return Prepare(html, nullptr, prefixes, serial, withScript, folding);
}

TServedPage PreparePage(std::string&& html, const TPrefixes& prefixes, uint64_t serial,
                        bool withScript, TFolding folding) {
  return Prepare(html, &html, prefixes, serial, withScript, folding);
}

std::optional<std::string> ServeTree(xmlDoc* doc, const TPrefixes& prefixes, uint64_t serial,
                                     TPageTargets& targets) {
  if (!ReadsBackAlike(doc)) return std::nullopt;
  WalkPage(xmlDocGetRootElement(doc), prefixes, serial, targets);
  AddHostScript(doc, serial);
  return WritePage(doc);
}

TServedPage PrepareTree(xmlDoc* doc, const TPrefixes& prefixes, uint64_t serial) {
  TServedPage page;
  std::optional<std::string> html = ServeTree(doc, prefixes, serial, page.Targets);
  if (!html) return PreparePage(WritePage(doc), prefixes, serial);
  page.Html = std::move(*html);
  return page;
}

std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  return PreparePage(html, prefixes, serial, false).Html;
}

bool FieldOffered(const TPageTargets& targets, const std::string& field) {
  std::string_view name = std::string_view(field).substr(0, field.find('='));
  return !IsAnswerField(name) || targets.Answers.count(LowerAscii(name)) > 0;
}

TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes) {
  TPageTargets targets;
  TDoc doc = ParsePage(html);
  WalkPage(xmlDocGetRootElement(doc.get()), prefixes, std::nullopt, targets);
  return targets;
}

std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  return PreparePage(html, prefixes, serial, true).Html;
}

}  // namespace nimbrel::web
