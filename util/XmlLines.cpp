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

// Printable ASCII the parser takes as it is in text: no markup, no reference, no line end
// (which it would normalise).
bool PlainText(std::string_view s) {
  for (char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F && c != '<' && c != '&'))) return false;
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
        if (!Flush() || !Take(tag)) return nullptr;
      } else if (PlainText(line) && (cur_ || line.empty())) {
        if (!FlushOther()) return nullptr;
        // The line's own text; outside the root only its line end, which is no node.
        if (cur_) (text_ += line) += '\n';
      } else {
        if (!cur_) return nullptr;
        FlushText();
        (other_ += line) += "\r\n";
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
    // Each run costs a parser of its own: past a few, one parse of the whole text is cheaper
    // (a list page of many questions, each with its markup).
    if (++runs_ > kMaxRuns) return false;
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
      xmlNodePtr e = xmlNewDocNodeEatName(doc_.get(), nullptr, NameOf(tag.Name), nullptr);
      if (!e) return false;
      for (const TAttr& a : tag.Attrs) {
        value_.assign(a.Value);
        if (!xmlNewNsPropEatName(e, nullptr, NameOf(a.Name), BAD_CAST value_.c_str())) {
          xmlFreeNode(e);
          return false;
        }
      }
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

  // A copy the node takes over.
  xmlChar* NameOf(std::string_view name) {
    return xmlStrndup(BAD_CAST name.data(), static_cast<int>(name.size()));
  }

  TDocPtr doc_;
  xmlNodePtr cur_ = nullptr;  // the open element the next line goes into
  bool done_ = false;         // the root has ended
  std::string text_;          // text waiting for the next node
  std::string other_;         // lines waiting for the parser
  int runs_ = 0;              // runs of them parsed
  std::string value_;
};

}  // namespace

TDocPtr ReadLines(const std::vector<std::string>& lines) {
  return TBuilder().Build(lines);
}

}  // namespace nimbrel::xml
