#include "util/XmlLines.h"

#include <libxml/parserInternals.h>

#include <string_view>

namespace nimbrel::xml {

namespace {

constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kMaxRuns = 16;

bool NameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool NameChar(char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the name S starts with: ASCII letters, digits, "_", "-" and ".", no prefix.
size_t NameLength(std::string_view s) {
  if (s.empty() || !NameStart(s[0])) return 0;
  size_t i = 1;
  while (i < s.size() && NameChar(s[i]))
    ++i;
  return i;
}

// The length of the character of well-formed UTF-8 beyond ASCII at the start of S that XML
// allows (no surrogate, U+FFFE or U+FFFF), or 0.
size_t WideCharLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto follows = [&](size_t n) {
    for (size_t i = 1; i < n; ++i)
      if (i >= s.size() || (b(i) & 0xC0) != 0x80) return false;
    return true;
  };
  const unsigned char c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return follows(2) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!follows(3) || (c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F) ||
        (c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE))
      return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!follows(4) || (c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

// Text the parser takes as it is: printable ASCII and characters of well-formed UTF-8; no
// markup, no reference, no line end (which it would normalise).
bool PlainText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = WideCharLength(s.substr(i));
      if (n == 0) return false;
      i += n;
      continue;
    }
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F && c != '<' && c != '&'))) return false;
    ++i;
  }
  return s.find("]]>") == std::string_view::npos;
}

// The same in a quoted attribute value, where the parser turns a tab into a space.
bool PlainValue(std::string_view s) {
  for (char c : s)
    if (!(c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != '"')) return false;
  return true;
}

// <?xml version="1.0"?>, with an encoding name and a space before "?>" or not.
bool PlainDeclaration(std::string_view s) {
  constexpr std::string_view head = "<?xml version=\"1.0\"";
  if (!s.starts_with(head) || !s.ends_with("?>")) return false;
  s = s.substr(head.size(), s.size() - head.size() - 2);
  if (s.ends_with(' ')) s.remove_suffix(1);
  if (s.empty()) return true;
  constexpr std::string_view encoding = " encoding=\"";
  if (!s.starts_with(encoding) || !s.ends_with('"')) return false;
  s = s.substr(encoding.size(), s.size() - encoding.size() - 1);
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!NameChar(c)) return false;
  return true;
}

struct TAttr {
  std::string_view Name, Value;
};

// A line holding one tag the way the program writes it: "</name>", or "<name a="v" ...>" and
// "<name .../>" with plain values, spaces before each attribute and the end.
struct TTag {
  enum { None, Open, Empty, Close } Kind = None;
  std::string_view Name;
  std::vector<TAttr> Attrs;
};

bool ReadTag(std::string_view line, TTag& tag) {
  tag.Kind = TTag::None;
  tag.Attrs.clear();
  if (line.size() < 3 || line[0] != '<' || line.back() != '>') return false;
  std::string_view s = line.substr(1, line.size() - 2);
  if (s[0] == '/') {
    s.remove_prefix(1);
    if (NameLength(s) != s.size()) return false;
    tag.Name = s;
    tag.Kind = TTag::Close;
    return true;
  }
  const bool empty = s.back() == '/';
  if (empty) s.remove_suffix(1);
  size_t n = NameLength(s);
  if (n == 0) return false;
  tag.Name = s.substr(0, n);
  s.remove_prefix(n);
  while (!s.empty()) {
    if (s[0] != ' ') return false;
    while (!s.empty() && s[0] == ' ')
      s.remove_prefix(1);
    if (s.empty()) break;  // spaces before the end of the tag
    n = NameLength(s);
    if (n == 0 || s.size() < n + 3 || s[n] != '=' || s[n + 1] != '"') return false;
    std::string_view name = s.substr(0, n);
    // A namespace declaration, and a name given twice, are the parser's to judge.
    if (name == "xmlns") return false;
    for (const TAttr& a : tag.Attrs)
      if (a.Name == name) return false;
    s.remove_prefix(n + 2);
    size_t end = s.find('"');
    if (end == std::string_view::npos || !PlainValue(s.substr(0, end))) return false;
    tag.Attrs.push_back({name, s.substr(0, end)});
    s.remove_prefix(end + 1);
  }
  tag.Kind = empty ? TTag::Empty : TTag::Open;
  return true;
}

// Where the tag that starts at AT ends: its ">" outside a quoted value; npos if none.
size_t TagEnd(std::string_view line, size_t at) {
  bool quoted = false;
  for (size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (!quoted && line[i] == '>')
      return i;
  }
  return std::string_view::npos;
}

// Calls F with each piece of a line of the test's markup in its plainest form (texts as
// PlainText takes them, tags as ReadTag reads them) in order: F(text, nullptr), F({}, &tag).
// False, at the first piece that is neither, or when F says so.
template <class F>
bool EachPiece(std::string_view line, TTag& tag, F&& f) {
  for (size_t i = 0; i < line.size();) {
    const size_t lt = line.find('<', i);
    const std::string_view text = line.substr(i, lt == std::string_view::npos ? lt : lt - i);
    if (!text.empty() && (!PlainText(text) || !f(text, nullptr))) return false;
    if (lt == std::string_view::npos) break;
    const size_t gt = TagEnd(line, lt);
    if (gt == std::string_view::npos || !ReadTag(line.substr(lt, gt - lt + 1), tag) ||
        !f(std::string_view(), &tag))
      return false;
    i = gt + 1;
  }
  return true;
}

// Whether the nodes the parser made of a run of other lines carry a name with a colon, which
// only a namespace it could not resolve leaves (the whole document's parse would record that).
bool HasColonName(xmlNodePtr list) {
  for (xmlNodePtr top = list; top; top = top->next) {
    for (xmlNodePtr n = top; n; n = NextBelow(n, top)) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (xmlStrchr(n->name, ':')) return true;
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (xmlStrchr(a->name, ':')) return true;
    }
  }
  return false;
}

class TBuilder {
 public:
  TBuilder() : doc_(xmlNewDoc(BAD_CAST "1.0")) {}

  TDocPtr Build(const std::vector<std::string>& lines) {
    if (!doc_ || lines.empty() || !PlainDeclaration(lines[0])) return nullptr;
    TTag tag;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (ReadTag(line, tag)) {
        inRun_ = false;
        if (!Flush() || !Take(tag)) return nullptr;
      } else if (PlainText(line) && (cur_ || line.empty())) {
        if (!FlushOther()) return nullptr;
        inRun_ = false;
        // The line's own text; outside the root only its line end, which is no node.
        if (cur_) (text_ += line) += '\n';
      } else {
        if (!cur_) return nullptr;
        // A run of lines that are neither: past a few, one parse of the whole text is cheaper
        // (a list page of many questions, each with its markup).
        if (!inRun_ && ++runs_ > kMaxRuns) return nullptr;
        inRun_ = true;
        // Markup of the test in its plainest form, whole in the line, is built as it stands;
        // the rest goes to the parser.
        if (!Balanced(line, tag)) {
          FlushText();
          (other_ += line) += "\r\n";
        } else if (!FlushOther() || !Inline(line, tag)) {
          return nullptr;
        }
      }
    }
    if (!Flush() || !done_) return nullptr;
    // As the page document is declared once read.
    doc_->encoding = xmlStrdup(BAD_CAST "utf-8");
    doc_->properties = XML_DOC_WELLFORMED | XML_DOC_NSVALID | XML_DOC_DTDVALID;
    doc_->parseFlags = kOptions;
    doc_->standalone = -2;  // no standalone declaration
    return std::move(doc_);
  }

 private:
  bool Flush() {
    if (!FlushOther()) return false;
    FlushText();
    return true;
  }

  // Text joins the text node it follows, as the parser makes one node of a run of text.
  void FlushText() {
    if (text_.empty() || !cur_) return;
    xmlNodePtr last = cur_->last;
    if (last && last->type == XML_TEXT_NODE && last->name == xmlStringText) {
      xmlNodeAddContentLen(last, BAD_CAST text_.data(), static_cast<int>(text_.size()));
    } else {
      xmlNodePtr t =
          xmlNewDocTextLen(doc_.get(), BAD_CAST text_.data(), static_cast<int>(text_.size()));
      if (!t) return;
      xmlAddChild(cur_, t);
    }
    text_.clear();
  }

  // Lines of any other kind, read by the parser within the element they stand in.
  bool FlushOther() {
    if (other_.empty()) return true;
    // The parser in a node's context stops at a NUL byte as at the end of its input, where the
    // parse of the whole text refuses it.
    if (other_.find("xmlns") != std::string::npos || other_.find('\0') != std::string::npos)
      return false;
    xmlNodePtr list = nullptr;
    xmlParserErrors error = xmlParseInNodeContext(cur_, other_.data(),
                                                  static_cast<int>(other_.size()), kOptions, &list);
    other_.clear();
    if (error != XML_ERR_OK || HasColonName(list)) {
      xmlFreeNodeList(list);
      return false;
    }
    if (list) xmlAddChildList(cur_, list);
    return true;
  }

  bool Take(const TTag& tag) {
    if (done_) return false;
    if (tag.Kind == TTag::Close) {
      if (!cur_ || std::string_view(reinterpret_cast<const char*>(cur_->name)) != tag.Name)
        return false;
      cur_ = cur_->parent && cur_->parent->type == XML_ELEMENT_NODE ? cur_->parent : nullptr;
      done_ = !cur_;
    } else {
      xmlNodePtr e = NewElement(tag);
      if (!e) return false;
      if (cur_)
        xmlAddChild(cur_, e);
      else
        xmlDocSetRootElement(doc_.get(), e);
      if (tag.Kind == TTag::Open)
        cur_ = e;
      else
        done_ = !cur_;
    }
    // The line end after the tag.
    if (cur_) text_ += '\n';
    return true;
  }

  xmlNodePtr NewElement(const TTag& tag) {
    xmlNodePtr e = xmlNewDocNodeEatName(doc_.get(), nullptr, NameOf(tag.Name), nullptr);
    if (!e) return nullptr;
    for (const TAttr& a : tag.Attrs) {
      value_.assign(a.Value);
      if (!xmlNewNsPropEatName(e, nullptr, NameOf(a.Name), BAD_CAST value_.c_str())) {
        xmlFreeNode(e);
        return nullptr;
      }
    }
    return e;
  }

  // Whether LINE is markup in its plainest form whose every element ends in it.
  bool Balanced(std::string_view line, TTag& tag) {
    open_.clear();
    return EachPiece(line, tag,
                     [&](std::string_view, const TTag* t) {
                       if (!t || t->Kind == TTag::Empty) return true;
                       if (t->Kind == TTag::Open) {
                         open_.push_back(t->Name);
                         return true;
                       }
                       if (open_.empty() || open_.back() != t->Name) return false;
                       open_.pop_back();
                       return true;
                     }) &&
           open_.empty();
  }

  // A balanced line built into the open element, its texts joining the text around them.
  bool Inline(std::string_view line, TTag& tag) {
    const bool built = EachPiece(line, tag, [&](std::string_view text, const TTag* t) {
      if (!t) {
        text_ += text;
        return true;
      }
      FlushText();
      if (t->Kind == TTag::Close) {
        cur_ = cur_->parent;
        return true;
      }
      xmlNodePtr e = NewElement(*t);
      if (!e) return false;
      xmlAddChild(cur_, e);
      if (t->Kind == TTag::Open) cur_ = e;
      return true;
    });
    text_ += '\n';
    return built;
  }

  // A copy the node takes over.
  xmlChar* NameOf(std::string_view name) {
    return xmlStrndup(BAD_CAST name.data(), static_cast<int>(name.size()));
  }

  TDocPtr doc_;
  xmlNodePtr cur_ = nullptr;            // the open element the next line goes into
  bool done_ = false;                   // the root has ended
  std::string text_;                    // text waiting for the next node
  std::string other_;                   // lines waiting for the parser
  int runs_ = 0;                        // runs of lines that are neither tags nor plain text
  bool inRun_ = false;                  // the last line was of such a run
  std::vector<std::string_view> open_;  // elements a line of markup opened
  std::string value_;
};

}  // namespace

TDocPtr ReadLines(const std::vector<std::string>& lines) {
  return TBuilder().Build(lines);
}

}  // namespace nimbrel::xml
