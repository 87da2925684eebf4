#include "results/internal/HtmlReadBack.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/uri.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/HtmlWrite.h"
#include "util/XmlPtr.h"

namespace nimbrel {

namespace {

constexpr int kReadOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
// Deeper trees are left to the parser, which limits the depth it builds.
// The pages' document type; the probes begin with it too, as the parser reads some things
// differently under others.
const std::string kDocumentType = "<!DOCTYPE html>\n";
// Deeper trees are left to the parser, which limits the depth it builds.
constexpr int kMaxDepth = 200;
// The parser hands over long runs of blanks in pieces and keeps them where it would drop a
// short run.
constexpr size_t kMaxBlankRun = 500;

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool AllBlank(std::string_view text) {
  for (char c : text)
    if (!IsBlank(c)) return false;
  return true;
}

// Names the parser reads as they are: it lower-cases letters, stops at others and cuts long
// names into pieces.
bool PlainName(const xmlChar* raw) {
  std::string_view name = View(raw);
  if (name.empty() || name.size() > 64 || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

bool Named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// Text the XSLT processor marks to be written without escaping.
bool IsUnescaped(const xmlNode* text) {
  return xmlStrEqual(text->name, BAD_CAST "textnoenc");
}

bool IsVoid(const xmlChar* name) {
  const htmlElemDesc* info = htmlTagLookup(name);
  return info && info->empty;
}

// What the check asks of a name, worked out once per name: the parser's table is searched
// name by name, and a page holds few names many times. A name is known by its address, as no
// node of the page is freed or renamed while the page is checked.
class TNames {
 public:
  struct TInfo {
    bool Plain = false;
    // Of an element.
    bool Void = false, Frame = false, Raw = false, Link = false;
    // Of an attribute: escaped as a URL (href, action, src), or in a link (name).
    bool Url = false, UrlInLink = false;
  };

  const TInfo& operator()(const xmlChar* name) {
    auto [it, added] = known_.try_emplace(name);
    if (added) {
      TInfo& i = it->second;
      std::string_view n = View(name);
      i.Plain = PlainName(name);
      i.Void = IsVoid(name);
      i.Frame = n == "html" || n == "head" || n == "body";
      i.Raw = n == "script" || n == "style";
      i.Link = n == "a";
      i.Url = n == "href" || n == "action" || n == "src";
      i.UrlInLink = n == "name";
    }
    return it->second;
  }

 private:
  std::unordered_map<const xmlChar*, TInfo> known_;
};

// Bytes of a URL that neither the writer's URL escaping nor its entities change.
struct TPlainUrlBytes {
  bool Is[256] = {};
  constexpr TPlainUrlBytes() {
    for (int c = 0; c < 256; ++c)
      Is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (unsigned char c : std::string_view("-_./:#"))
      Is[c] = true;
  }
};
constexpr TPlainUrlBytes kPlainUrlBytes;

// Characters that neither the writer's URL escaping nor its entities change.
bool PlainUrl(std::string_view value) {
  if (value.empty() || IsBlank(value[0])) return false;
  for (char c : value)
    if (!kPlainUrlBytes.Is[static_cast<unsigned char>(c)]) return false;
  return true;
}

std::string Dump(xmlDoc* doc) {
  return xml::LibXmlHtmlDocumentText(doc);
}

xml::TDocPtr Read(const std::string& html) {
  return xml::TDocPtr(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kReadOptions));
}

xmlNode* FirstElement(xmlNode* parent, const char* name) {
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (Named(n, name)) return n;
  return nullptr;
}

// The children of an element as the parser meets them: an element (with or without
// children), a text (blank or not, beginning a line or not) or a comment.
void AppendChildrenKey(xmlNode* element, bool& sure, TNames& names, std::string& key) {
  for (xmlNode* n = element->children; n;) {
    if (n->type == XML_ELEMENT_NODE) {
      key += '<';
      key += reinterpret_cast<const char*>(n->name);
      key += n->children && !names(n->name).Void ? "+>" : ">";
      n = n->next;
    } else if (n->type == XML_TEXT_NODE) {
      // Adjacent texts are written as one.
      size_t size = 0;
      bool blank = true;
      char first = 0;
      for (; n && n->type == XML_TEXT_NODE; n = n->next) {
        // Text the writer passes unescaped is read as markup.
        if (IsUnescaped(n)) sure = false;
        std::string_view text = View(n->content);
        if (text.empty()) continue;
        if (!size) first = text[0];
        size += text.size();
        if (text.find('\r') != std::string_view::npos) sure = false;
        if (blank && !AllBlank(text)) blank = false;
      }
      if (!size) continue;
      if (blank && size > kMaxBlankRun) sure = false;
      key += blank ? 'b' : 't';
      key += first == '\n' ? "n;" : ";";
    } else if (n->type == XML_COMMENT_NODE) {
      std::string_view text = View(n->content);
      if (text.find("--") != std::string_view::npos || text.find('>') != std::string_view::npos ||
          (!text.empty() && text.back() == '-'))
        sure = false;
      key += "c;";
      n = n->next;
    } else {
      sure = false;
      n = n->next;
    }
  }
}

// Builds the children KEY describes under PARENT, each child element holding a comment
// when it has children.
void BuildChildren(xmlDoc* doc, xmlNode* parent, const std::string& key) {
  for (size_t i = 0; i < key.size();) {
    if (key[i] == '<') {
      size_t end = key.find('>', i);
      std::string name = key.substr(i + 1, end - i - 1);
      bool filled = !name.empty() && name.back() == '+';
      if (filled) name.pop_back();
      xmlNode* child = xmlNewDocNode(doc, nullptr, BAD_CAST name.c_str(), nullptr);
      xmlAddChild(parent, child);
      // Script and style hold raw text, where a comment would read back as text.
      if (filled)
        xmlAddChild(child, name == "script" || name == "style"
                               ? xmlNewDocText(doc, BAD_CAST "x")
                               : xmlNewDocComment(doc, BAD_CAST "x"));
      i = end + 1;
    } else {
      size_t end = key.find(';', i);
      bool line = key[i + 1] == 'n';
      std::string text = key[i] == 'b' ? (line ? "\n" : " ") : (line ? "\nx&<" : "x&<");
      if (key[i] == 'c')
        xmlAddChild(parent, xmlNewDocComment(doc, BAD_CAST "x"));
      else
        xmlAddChild(parent, xmlNewDocText(doc, BAD_CAST text.c_str()));
      i = end + 1;
    }
  }
}

// Whether an element of NAME (in the head or the body) holding children as KEY says reads
// back the same: a page of just that, written and read back.
bool ProbeReadsBack(const std::string& name, bool inHead, const std::string& key) {
  xml::TDocPtr doc(htmlNewDocNoDtD(nullptr, nullptr));
  xmlNode* html = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "html", nullptr);
  xmlDocSetRootElement(doc.get(), html);
  xmlNode* head = xmlNewChild(html, nullptr, BAD_CAST "head", nullptr);
  xmlNode* body = xmlNewChild(html, nullptr, BAD_CAST "body", nullptr);
  xmlNode* target = name == "head" ? head : name == "body" ? body : nullptr;
  if (!target) {
    target = xmlNewDocNode(doc.get(), nullptr, BAD_CAST name.c_str(), nullptr);
    xmlAddChild(inHead ? head : body, target);
  }
  BuildChildren(doc.get(), target, key);
  const std::string written = kDocumentType + Dump(doc.get());
  xml::TDocPtr back = Read(written);
  if (!back) return false;
  xmlNode* backHtml = xmlDocGetRootElement(back.get());
  if (!backHtml || !Named(backHtml, "html")) return false;
  xmlNode* found =
      FirstElement(backHtml, name == "body" || (!inHead && name != "head") ? "body" : "head");
  if (found && name != "head" && name != "body") {
    xmlNode* only = found->children;
    if (!only || only->next || !Named(only, name.c_str())) return false;
    found = only;
  }
  if (!found) return false;
  bool sure = true;
  TNames names;
  std::string backKey;
  AppendChildrenKey(found, sure, names, backKey);
  return backKey == key && sure && Dump(back.get()) == written;
}

class TReadBackCheck {
 public:
  TReadBackCheck() = default;

  bool Html(xmlNode* html) {
    if (!Named(html, "html") || !Element(html)) return false;
    xmlNode* head = nullptr;
    xmlNode* body = nullptr;
    for (xmlNode* n = html->children; n; n = n->next) {
      if (Named(n, "head") && !head && !body)
        head = n;
      else if (Named(n, "body") && !body)
        body = n;
      else
        return false;
    }
    if (!head || !body || !Contents(head, true, 1) || !Contents(body, false, 1)) return false;
    for (const TRewrite& r : rewrites_)
      xmlSetProp(r.Element, r.Name, BAD_CAST r.Value->c_str());
    return true;
  }

 private:
  // The element's own name and attributes.
  bool Element(xmlNode* element) {
    if (element->ns || element->nsDef || !names_(element->name).Plain) return false;
    for (xmlAttr* a = element->properties; a; a = a->next) {
      const TNames::TInfo& name = names_(a->name);
      if (a->ns || !name.Plain) return false;
      for (xmlNode* c = a->children; c; c = c->next)
        if (c->type != XML_TEXT_NODE) return false;
      std::string joined;
      std::string_view value;
      if (a->children && !a->children->next) {
        value = View(a->children->content);
      } else {
        joined = xml::Take(xmlNodeListGetString(element->doc, a->children, 1));
        value = joined;
      }
      if (value.find('\r') != std::string_view::npos || value.find("&{") != std::string_view::npos)
        return false;
      if ((name.Url || (name.UrlInLink && names_(element->name).Link)) && !PlainUrl(value)) {
        const std::string* back = UrlReadBack(std::string(value));
        if (!back) return false;
        if (*back != value) rewrites_.push_back({element, a->name, back});
      }
    }
    return true;
  }

  // The children of ELEMENT, and theirs.
  bool Contents(xmlNode* element, bool inHead, int depth) {
    if (depth > kMaxDepth) return false;
    std::string_view name = View(element->name);
    if (name == "script" || name == "style") {
      // Read as raw text up to the first end tag.
      for (xmlNode* n = element->children; n; n = n->next) {
        if (n->type != XML_TEXT_NODE || IsUnescaped(n)) return false;
        std::string_view text = View(n->content);
        if (text.find("</") != std::string_view::npos || text.find('\r') != std::string_view::npos)
          return false;
      }
      // A text ending in "<" followed by one beginning with "/" would be read as an end tag.
      std::string all = xml::Take(xmlNodeGetContent(element));
      return all.find("</") == std::string::npos;
    }
    bool sure = true;
    // One buffer for every element's key: it is done with before the children are.
    std::string& memo = memo_;
    memo.assign(inHead ? "h " : "b ");
    memo += name;
    memo += ' ';
    const size_t keyAt = memo.size();
    AppendChildrenKey(element, sure, names_, memo);
    if (!sure) return false;
    auto it = known_.find(memo);
    if (it == known_.end())
      it =
          known_.emplace(memo, ProbeReadsBack(std::string(name), inHead, memo.substr(keyAt))).first;
    if (!it->second) return false;
    for (xmlNode* n = element->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (names_(n->name).Frame || !Element(n)) return false;
      // The writer leaves out what a void element holds.
      if (!names_(n->name).Void && !Contents(n, inHead, depth + 1)) return false;
    }
    return true;
  }

  // What a URL attribute's value reads back as, null when the page itself would not read back.
  const std::string* UrlReadBack(const std::string& value) {
    auto [it, added] = urls_.try_emplace(value);
    if (added) {
      xml::TDocPtr doc(htmlNewDocNoDtD(nullptr, nullptr));
      xmlNode* html = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "html", nullptr);
      xmlDocSetRootElement(doc.get(), html);
      xmlNewChild(html, nullptr, BAD_CAST "head", nullptr);
      xmlNode* body = xmlNewChild(html, nullptr, BAD_CAST "body", nullptr);
      htmlSetMetaEncoding(doc.get(), BAD_CAST "utf-8");
      xmlNode* img = xmlNewChild(body, nullptr, BAD_CAST "img", nullptr);
      xmlSetProp(img, BAD_CAST "src", BAD_CAST value.c_str());
      xml::TDocPtr back = Read(kDocumentType + Dump(doc.get()));
      xmlNode* backImg =
          back ? FirstElement(FirstElement(xmlDocGetRootElement(back.get()), "body"), "img")
               : nullptr;
      xml::TStringPtr src(backImg ? xmlGetProp(backImg, BAD_CAST "src") : nullptr);
      it->second = src ? std::optional<std::string>(xml::Str(src.get())) : std::nullopt;
    }
    return it->second ? &*it->second : nullptr;
  }

  struct TRewrite {
    xmlNode* Element;
    const xmlChar* Name;
    const std::string* Value;
  };
  TNames names_;
  std::string memo_;
  std::vector<TRewrite> rewrites_;
  std::unordered_map<std::string, bool> known_;
  std::map<std::string, std::optional<std::string>> urls_;
};

}  // namespace

bool MakeReadBackTree(xmlDoc* doc) {
  if (!doc || doc->type != XML_HTML_DOCUMENT_NODE || doc->intSubset) return false;
  // The page begins with its document type, written as text the writer passes unescaped.
  xmlNode* first = doc->children;
  if (!first || first->type != XML_TEXT_NODE || !IsUnescaped(first) ||
      View(first->content) != kDocumentType)
    return false;
  xmlNode* html = first->next;
  if (!html || html->next) return false;
  return TReadBackCheck().Html(html);
}

xmlDoc* WriteAndReadBack(xmlDoc* doc) {
  return Read(Dump(doc)).release();
}

}  // namespace nimbrel
