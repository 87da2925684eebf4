#include "util/HtmlWrite.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "util/PointerTable.h"
#include "util/XmlPtr.h"

namespace nimbrel::xml {

namespace {

const char* Chars(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

bool IsBlankChar(unsigned char c) {
  return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

// Bytes the URL escaping of href, action and src keeps: letters, digits, the marks and the
// separators the writer lets through.
struct TUrlKeep {
  bool Keep[256] = {};
  constexpr TUrlKeep() {
    for (int c = 0; c < 256; ++c)
      Keep[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (unsigned char c : std::string_view("-_.!~*'()@/:=?;#%&,+<>"))
      Keep[c] = true;
  }
};
constexpr TUrlKeep kUrlKeep;

// Bytes the entity escaping changes or drops: markup characters and controls other than
// tab, line feed and carriage return.
struct TSpecial {
  bool Is[256] = {};
  constexpr TSpecial() {
    for (int c = 0; c < 0x20; ++c)
      Is[c] = c != '\t' && c != '\n' && c != '\r';
    Is[static_cast<unsigned char>('<')] = true;
    Is[static_cast<unsigned char>('>')] = true;
    Is[static_cast<unsigned char>('&')] = true;
  }
};
constexpr TSpecial kSpecial;

// Bytes of a URL attribute that neither escaping changes.
struct TUrlPlain {
  bool Is[256] = {};
  constexpr TUrlPlain() {
    for (int c = 0; c < 256; ++c)
      Is[c] = kUrlKeep.Keep[c] && !kSpecial.Is[c] && c != 0;
  }
};
constexpr TUrlPlain kUrlPlain;

class TWriter {
 public:
  TWriter() { out_.reserve(kFirstPiece); }

  // False when the document holds something only libxml2 writes.
  bool Document(xmlDoc* doc) {
    if (xmlDtd* type = doc->intSubset) {
      // A page parsed again carries its document type as a declaration.
      if (!type->name) return false;
      out_ += "<!DOCTYPE ";
      out_ += Chars(type->name);
      if (type->ExternalID) {
        out_ += " PUBLIC ";
        Quoted(Chars(type->ExternalID));
        if (type->SystemID) {
          out_ += ' ';
          Quoted(Chars(type->SystemID));
        }
      } else if (type->SystemID && xmlStrcmp(type->SystemID, BAD_CAST "about:legacy-compat")) {
        out_ += " SYSTEM ";
        Quoted(Chars(type->SystemID));
      }
      out_ += ">\n";
    }
    xmlNode* top = reinterpret_cast<xmlNode*>(doc);
    for (xmlNode* n = doc->children; n; n = n->next) {
      if (n->parent != top) return false;
      // Written above.
      if (n->type == XML_DTD_NODE) continue;
      if (!Node(n, top)) return false;
    }
    out_ += '\n';
    return true;
  }

  // The text in one string of its exact size.
  std::string Text() {
    if (pieces_.empty()) return std::move(out_);
    size_t size = out_.size();
    for (const std::string& p : pieces_)
      size += p.size();
    std::string text;
    text.reserve(size);
    for (std::string& p : pieces_) {
      text += p;
      std::string().swap(p);
    }
    text += out_;
    return text;
  }

 private:
  struct TTag {
    const htmlElemDesc* Info = nullptr;
    // Script and style: their texts are written as they are.
    bool Raw = false;
    // a, whose name is written as a URL.
    bool Link = false;
  };

  const TTag& Tag(const xmlChar* name) {
    auto [tag, added] = tags_.Find(name);
    if (added) {
      thread_local TNameMemo<TTag> known;
      tag = known.Get(name, [](const xmlChar* n) {
        TTag t;
        t.Info = HtmlElementInfo(n);
        t.Raw = n && (!xmlStrcasecmp(n, BAD_CAST "script") || !xmlStrcasecmp(n, BAD_CAST "style"));
        t.Link = n && !xmlStrcasecmp(n, BAD_CAST "a");
        return t;
      });
    }
    return tag;
  }

  // Iterative, as deep pages would overflow the stack of a recursive walk.
  bool Node(xmlNode* root, xmlNode* rootParent) {
    xmlNode* cur = root;
    xmlNode* parent = rootParent;
    while (true) {
      if (out_.size() > kPiece - kSlack) NextPiece();
      bool descend = false;
      switch (cur->type) {
        case XML_ELEMENT_NODE: {
          if (cur->ns || cur->nsDef || !cur->name) return false;
          const TTag& tag = Tag(cur->name);
          out_ += '<';
          out_ += Chars(cur->name);
          for (xmlAttr* a = cur->properties; a; a = a->next)
            if (!Attribute(a, cur)) return false;
          if (tag.Info && tag.Info->empty) {
            out_ += '>';
          } else if (!cur->children) {
            if (tag.Info && tag.Info->saveEndTag && strcmp(tag.Info->name, "html") != 0 &&
                strcmp(tag.Info->name, "body") != 0) {
              out_ += '>';
            } else {
              out_ += "></";
              out_ += Chars(cur->name);
              out_ += '>';
            }
          } else {
            out_ += '>';
            descend = true;
          }
          break;
        }
        case XML_TEXT_NODE:
          if (!cur->content) break;
          if (cur->name == xmlStringTextNoenc ||
              (parent && parent->type == XML_ELEMENT_NODE && Tag(parent->name).Raw) ||
              (parent && parent->type != XML_ELEMENT_NODE && parent->name &&
               (!xmlStrcasecmp(parent->name, BAD_CAST "script") ||
                !xmlStrcasecmp(parent->name, BAD_CAST "style"))))
            out_ += Chars(cur->content);
          else
            Escape(cur->content, false, out_);
          break;
        case XML_COMMENT_NODE:
          if (!cur->content) break;
          out_ += "<!--";
          out_ += Chars(cur->content);
          out_ += "-->";
          break;
        default:
          return false;
      }
      if (descend) {
        if (cur->children->parent != cur) return false;
        parent = cur;
        cur = cur->children;
        continue;
      }
      while (true) {
        if (cur == root) return true;
        if (cur->next) {
          if (cur->next->parent != parent) return false;
          cur = cur->next;
          break;
        }
        cur = parent;
        parent = cur->parent;
        out_ += "</";
        out_ += Chars(cur->name);
        out_ += '>';
      }
    }
  }

  bool Attribute(xmlAttr* a, xmlNode* element) {
    if (a->ns || !a->name) return false;
    xmlNode* text = a->children;
    if (text && (text->next || text->type != XML_TEXT_NODE || !text->content)) return false;
    out_ += ' ';
    out_ += Chars(a->name);
    const TAttr& kind = Attr(a->name);
    if (!text || kind.Boolean) return true;
    out_ += '=';
    if (kind.Url == TAttr::kAlways || (kind.Url == TAttr::kInLinks && Tag(element->name).Link)) {
      // The usual source, a data URI or a plain path, is written as it is.
      const char* raw = Chars(text->content);
      const char* plain = raw;
      while (kUrlPlain.Is[static_cast<unsigned char>(*plain)])
        ++plain;
      if (!*plain && plain != raw) {
        out_ += '"';
        out_.append(raw, static_cast<size_t>(plain - raw));
        out_ += '"';
        return true;
      }
      value_.clear();
      Escape(text->content, true, value_);
      size_t start = 0;
      while (start < value_.size() && IsBlankChar(static_cast<unsigned char>(value_[start])))
        ++start;
      // The URL escaping leaves no double quote.
      out_ += '"';
      const char* run = value_.data() + start;
      const char* end = value_.data() + value_.size();
      for (const char* p = run; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (kUrlKeep.Keep[c]) continue;
        static const char hex[] = "0123456789ABCDEF";
        out_.append(run, static_cast<size_t>(p - run));
        const char escaped[3] = {'%', hex[c >> 4], hex[c & 0xF]};
        out_.append(escaped, 3);
        run = p + 1;
      }
      out_.append(run, static_cast<size_t>(end - run));
      out_ += '"';
    } else if (!strchr(Chars(text->content), '"')) {
      // The escaping neither adds nor removes quotes.
      out_ += '"';
      Escape(text->content, true, out_);
      out_ += '"';
    } else {
      value_.clear();
      Escape(text->content, true, value_);
      Quoted(value_);
    }
    return true;
  }

  struct TAttr {
    bool Boolean = false;
    // Whether the value is written as a URL: href, action and src always, name in links.
    enum { kNever, kAlways, kInLinks } Url = kNever;
  };

  const TAttr& Attr(const xmlChar* name) {
    auto [attr, added] = attrs_.Find(name);
    if (added) {
      thread_local TNameMemo<TAttr> known;
      attr = known.Get(name, [](const xmlChar* n) {
        TAttr a;
        a.Boolean = HtmlBooleanAttribute(n);
        if (!xmlStrcasecmp(n, BAD_CAST "href") || !xmlStrcasecmp(n, BAD_CAST "action") ||
            !xmlStrcasecmp(n, BAD_CAST "src"))
          a.Url = TAttr::kAlways;
        else if (!xmlStrcasecmp(n, BAD_CAST "name"))
          a.Url = TAttr::kInLinks;
        return a;
      });
    }
    return attr;
  }

  void Quoted(std::string_view value) {
    if (value.find('"') == std::string_view::npos) {
      out_ += '"';
      out_ += value;
      out_ += '"';
    } else if (value.find('\'') == std::string_view::npos) {
      out_ += '\'';
      out_ += value;
      out_ += '\'';
    } else {
      out_ += '"';
      for (char c : value) {
        if (c == '"')
          out_ += "&quot;";
        else
          out_ += c;
      }
      out_ += '"';
    }
  }

  // The writer's entity escaping of an HTML document; in attributes a server-side include
  // (<!--...-->) and an &{...} script entity stay as they are.
  static void Escape(const xmlChar* raw, bool attribute, std::string& out) {
    const char* s = Chars(raw);
    const char* run = s;
    for (const char* p = s; *p;) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (!kSpecial.Is[c]) {
        ++p;
        continue;
      }
      out.append(run, static_cast<size_t>(p - run));
      if (c == '<') {
        const char* end = nullptr;
        if (attribute && p[1] == '!' && p[2] == '-' && p[3] == '-' &&
            (end = strstr(p, "-->")) != nullptr) {
          out.append(p, static_cast<size_t>(end + 3 - p));
          p = end + 3;
        } else {
          out += "&lt;";
          ++p;
        }
      } else if (c == '>') {
        out += "&gt;";
        ++p;
      } else if (c == '&') {
        const char* close = nullptr;
        if (attribute && p[1] == '{' && (close = strchr(p, '}')) != nullptr) {
          out.append(p, static_cast<size_t>(close + 1 - p));
          p = close + 1;
        } else {
          out += "&amp;";
          ++p;
        }
      } else {
        // Other control characters are left out.
        ++p;
      }
      run = p;
    }
    out.append(run);
  }

  // The text is written in pieces of about this size: a string doubling its capacity would
  // hold up to three times the page at once.
  static constexpr size_t kPiece = size_t(1) << 20;
  // Room left for one node before the next piece: a piece that had to grow would double.
  static constexpr size_t kSlack = size_t(64) << 10;
  // The first piece grows to a whole one only for a page that needs it: the text of a small
  // page is kept while it is served, and a piece reserved whole held a megabyte for it.
  static constexpr size_t kFirstPiece = size_t(16) << 10;

  void NextPiece() {
    pieces_.push_back(std::move(out_));
    out_ = std::string();
    out_.reserve(kPiece);
  }

  std::string out_;
  std::vector<std::string> pieces_;
  std::string value_;
  TPointerTable<const xmlChar*, TTag> tags_;
  TPointerTable<const xmlChar*, TAttr> attrs_;
};

// The writer gives the document's bytes unconverted only when its head declares UTF-8.
bool DeclaresUtf8(xmlDoc* doc) {
  const xmlChar* encoding = htmlGetMetaEncoding(doc);
  return encoding && xmlParseCharEncoding(Chars(encoding)) == XML_CHAR_ENCODING_UTF8;
}

}  // namespace

std::optional<std::string> HtmlDocumentTextInOnePass(xmlDoc* doc) {
  if (!doc || !DeclaresUtf8(doc)) return std::nullopt;
  TWriter writer;
  if (!writer.Document(doc)) return std::nullopt;
  return writer.Text();
}

std::string HtmlDocumentText(xmlDoc* doc) {
  if (std::optional<std::string> text = HtmlDocumentTextInOnePass(doc)) return std::move(*text);
  return LibXmlHtmlDocumentText(doc);
}

const htmlElemDesc* HtmlElementInfo(const xmlChar* name) {
  thread_local TNameMemo<const htmlElemDesc*> known;
  return known.Get(name, [](const xmlChar* n) { return htmlTagLookup(n); });
}

bool HtmlBooleanAttribute(const xmlChar* name) {
  thread_local TNameMemo<bool> known;
  return known.Get(name, [](const xmlChar* n) { return htmlIsBooleanAttr(n) != 0; });
}

std::string LibXmlHtmlDocumentText(xmlDoc* doc) {
  xmlChar* out = nullptr;
  int size = 0;
  htmlDocDumpMemoryFormat(doc, &out, &size, 0);
  TStringPtr owned(out);
  return out ? std::string(Chars(out), static_cast<size_t>(size)) : std::string();
}

}  // namespace nimbrel::xml
