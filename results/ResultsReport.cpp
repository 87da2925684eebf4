#include "results/ResultsReport.h"

#include "results/ResultsTable.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <strings.h>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "crypto/Base64.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"
#include "resources/BuiltinResources.h"
#include "results/ResultsXml.h"
#include "results/internal/HtmlReadBack.h"
#include "util/HtmlWrite.h"
#include "util/TextTools.h"
#include "util/XmlPtr.h"

namespace nimbrel {

namespace {

// Every part of the report on, no save button: the author reads everything.
const std::vector<std::string> kReportParameters = {
    "rep-question-info=1",      "rep-section-info=1",  "rep-rating-info=1",
    "rep-time-info=1",          "rep-mark=1",          "rep-insect-question-info=1",
    "rep-insect-rating-info=1", "rep-insect-mark=1",   "rep-right-answer=1",
    "save-result-required=0",   "report-view-allow=1",
};

std::string MimeType(const std::string& bytes, const std::string& name) {
  auto starts = [&](const char* magic, size_t n) {
    return bytes.size() >= n && bytes.compare(0, n, magic, n) == 0;
  };
  if (starts("GIF8", 4)) return "image/gif";
  if (starts("\x89PNG", 4)) return "image/png";
  if (starts("\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (starts("BM", 2)) return "image/bmp";
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".svg") == 0)
    return "image/svg+xml";
  return "application/octet-stream";
}

std::string DataUri(const std::string& bytes, const std::string& name) {
  return "data:" + MimeType(bytes, name) + ";base64," + Base64Encode(bytes);
}

// A page shows the same few pictures once per question: each is encoded once.
class TDataUris {
 public:
  const std::string& Get(const std::string& bytes, const std::string& name) {
    auto [it, added] = uris_.try_emplace(name);
    if (added) it->second = DataUri(bytes, name);
    return it->second;
  }

 private:
  std::map<std::string, std::string> uris_;
};

class Inliner {
 public:
  explicit Inliner(const TResultsFileContent& content) : content_(content) {}

  void Walk(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE) {
        if (!InlineSimple(n))
          for (const char* attr : {"src", "background"})
            Inline(n, attr);
        if (xmlStrEqual(n->name, BAD_CAST "style")) InlineStyleSheet(n);
      }
      Walk(n->children);
    }
  }

 private:
  // The page's style sheet draws the frame with built-in pictures named in url(...).
  static void InlineStyleSheet(xmlNode* style) {
    std::string css = xml::Take(xmlNodeGetContent(style));
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = css.find("url(", pos)) != std::string::npos;) {
      size_t end = css.find(')', hit);
      if (end == std::string::npos) break;
      std::string name = css.substr(hit + 4, end - hit - 4);
      out.append(css, pos, hit - pos);
      if (auto builtin = resources::Find(name))
        out += "url(" + DataUri(std::string(*builtin), name) + ")";
      else
        out.append(css, hit, end + 1 - hit);
      pos = end + 1;
    }
    out.append(css, pos, std::string::npos);
    xmlNodeSetContentLen(style, nullptr, 0);
    xmlNodeAddContentLen(style, BAD_CAST out.data(), static_cast<int>(out.size()));
  }

  // The usual element: attributes without namespaces, each of one text, and no document
  // type to add defaults; its sources are replaced in place. False, changing nothing, for
  // any other.
  bool InlineSimple(xmlNode* element) {
    if (element->doc && element->doc->intSubset) return false;
    xmlAttr* found[2] = {nullptr, nullptr};
    for (xmlAttr* a = element->properties; a; a = a->next) {
      if (a->ns || !a->children || a->children->next || a->children->type != XML_TEXT_NODE ||
          !a->children->content)
        return false;
      for (int i : {0, 1})
        if (!found[i] && xmlStrEqual(a->name, BAD_CAST(i ? "background" : "src"))) found[i] = a;
    }
    for (xmlAttr* a : found) {
      if (!a) continue;
      xmlNode* text = a->children;
      const std::string_view value = reinterpret_cast<const char*>(text->content);
      auto known = byValue_.find(value);
      if (known == byValue_.end()) {
        known = byValue_.emplace(std::string(value), nullptr).first;
        known->second = Resolve(known->first);
      }
      if (known->second) xmlNodeSetContent(text, BAD_CAST known->second->c_str());
    }
    return true;
  }

  void Inline(xmlNode* element, const char* attr) {
    if (!xmlHasProp(element, BAD_CAST attr)) return;
    xml::TStringPtr raw(xmlGetProp(element, BAD_CAST attr));
    if (!raw) return;
    // The same few sources come back once per question.
    auto known = byValue_.find(std::string_view(reinterpret_cast<const char*>(raw.get())));
    if (known == byValue_.end()) {
      known = byValue_.emplace(xml::Str(raw.get()), nullptr).first;
      known->second = Resolve(known->first);
    }
    if (known->second) xmlSetProp(element, BAD_CAST attr, BAD_CAST known->second->c_str());
  }

  // The data URI a source is replaced with, null when it stays.
  const std::string* Resolve(const std::string& value) {
    const std::string testPrefix = std::string(TestResourcePrefix) + "/";
    const std::string* uri = nullptr;
    if (value.rfind(testPrefix, 0) == 0) {
      // The page writer escapes a source with blanks or non-ASCII letters as a URL.
      std::string name = value.substr(testPrefix.size());
      for (const std::string& candidate : {name, PercentDecode(name, false)})
        for (const auto& [member, bytes] : content_.Pictures)
          if (!uri && strcasecmp(member.c_str(), candidate.c_str()) == 0)
            uri = &pictures_.Get(bytes, member);
    } else if (auto builtin = resources::Find(value)) {
      uri = &builtins_.Get(std::string(*builtin), value);
    }
    return uri;
  }

  const TResultsFileContent& content_;
  TDataUris pictures_, builtins_;
  std::map<std::string, const std::string*, std::less<>> byValue_;
};

using resultsxml::Child;
using resultsxml::Value;

// Seconds as H:MM:SS.
std::string Clock(int seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

// Whose results these are, which test and when: the player's report page leaves that out,
// since its reader is the test taker, but a report file must say it.
struct TReportHeading {
  std::string Test, Person, AddInfo, Begin;
  std::vector<std::string> Interruptions;

  // From the results document as the transformer read it (its picture sources rewritten).
  explicit TReportHeading(xmlDoc* doc) {
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    for (const TResultsInterruption& i : ReadInterruptions(root))
      Interruptions.push_back(i.At.substr(8, 2) + "." + i.At.substr(5, 2) + "." +
                              i.At.substr(0, 4) + " " + i.At.substr(11) + ", затрачено " +
                              Clock(i.Elapsed) + ", плеер не работал " + Clock(i.Down));
    if (!root) return;
    Test = Value(Child(root, "test"));
    xmlNode* user = Child(root, "user");
    for (const char* part : {"last-name", "first-name", "patronymic-name"}) {
      std::string v = Value(Child(user, part));
      if (!v.empty()) Person += (Person.empty() ? "" : " ") + v;
    }
    AddInfo = Value(Child(user, "additional-info"));
    xmlNode* begin = Child(Child(root, "summary"), "begin");
    xmlNode* date = Child(begin, "date");
    xmlNode* time = Child(begin, "time");
    if (date && time)
      Begin = Value(Child(date, "day")) + "." + Value(Child(date, "month")) + "." +
              Value(Child(date, "year")) + " " + Value(Child(time, "hour")) + ":" +
              Value(Child(time, "min")) + ":" + Value(Child(time, "sec"));
  }

  void AddTo(xmlDoc* doc) const {
    xmlNode* html = xmlDocGetRootElement(doc);
    xmlNode* head = Child(html, "head");
    xmlNode* body = Child(html, "body");
    if (!head || !body) return;
    std::string title = "Протокол тестирования";
    for (const std::string* part : {&Person, &Test})
      if (!part->empty()) title += " — " + *part;
    // In place of the player's page title, which does not name the test taker.
    if (xmlNode* old = Child(head, "title")) {
      xmlUnlinkNode(old);
      xmlFreeNode(old);
    }
    xmlNewTextChild(head, nullptr, BAD_CAST "title", BAD_CAST title.c_str());

    xmlNode* block = xmlNewDocNode(doc, nullptr, BAD_CAST "header", nullptr);
    xmlSetProp(block, BAD_CAST "class", BAD_CAST "report-heading");
    // Light text on the dark blue of the frame's head: on the page's own blue it would be
    // too faint to read.
    xmlSetProp(block, BAD_CAST "style",
               BAD_CAST
               "margin: 1.25rem 3% 0 3%; padding: .5rem 1rem; border-radius: 8px; "
               "background: #22406B; color: #FFFFFF; font: 1rem/1.5 Verdana, sans-serif");
    auto line = [&](const char* label, const std::string& value, bool bold) {
      if (value.empty()) return;
      xmlNode* div = xmlNewChild(block, nullptr, BAD_CAST "div", nullptr);
      if (bold)
        xmlSetProp(div, BAD_CAST "style", BAD_CAST "font-size: 1.125rem; font-weight: bold");
      xmlNodeAddContent(div, BAD_CAST((std::string(label) + value).c_str()));
    };
    line("", Test, true);
    line("Тестируемый: ", Person, false);
    line("Дополнительная информация: ", AddInfo, false);
    line("Начало: ", Begin, false);
    for (const std::string& i : Interruptions)
      line("Прервано: ", i, false);
    if (!block->children) {
      xmlFreeNode(block);
      return;
    }
    if (body->children)
      xmlAddPrevSibling(body->children, block);
    else
      xmlAddChild(body, block);
  }
};

// A results file comes from the test taker's machine and may have been edited: a picture or
// style of the file must not fetch anything, or opening the report would tell whoever
// edited it that, when and where the author read it. Everything the report needs is inline.
void ForbidOutsideLoads(xmlDoc* doc) {
  xmlNode* head = Child(xmlDocGetRootElement(doc), "head");
  if (!head) throw std::runtime_error("the report page cannot be built");
  xmlNode* meta = xmlNewDocNode(doc, nullptr, BAD_CAST "meta", nullptr);
  xmlSetProp(meta, BAD_CAST "http-equiv", BAD_CAST "Content-Security-Policy");
  xmlSetProp(meta, BAD_CAST "content",
             BAD_CAST "default-src 'none'; img-src data:; style-src 'unsafe-inline'");
  if (head->children)
    xmlAddPrevSibling(head->children, meta);
  else
    xmlAddChild(head, meta);
}

}  // namespace

namespace {

// The attempt's report page; HEADING gets whose results and which test they are.
xml::TDocPtr ReportPage(const TResultsFileContent& content, xml::TDocPtr document,
                        std::optional<TReportHeading>& heading, xml::TDocPtr& spent) {
  TTransformProcessor transformer;
  if (document)
    transformer.TakeParsedPage(document.release());
  else
    transformer.LoadPage(content.Document);
  xml::TDocPtr doc = transformer.TransformToTree(kReportParameters);
  // The report is made of the page's text as the parser reads it back; most pages read
  // back as they are, and are worked on without writing and parsing them again.
  if (!MakeReadBackTree(doc.get())) doc.reset(WriteAndReadBack(doc.get()));
  if (!doc) throw std::runtime_error("the report page cannot be built");
  Inliner(content).Walk(xmlDocGetRootElement(doc.get()));
  ForbidOutsideLoads(doc.get());
  heading.emplace(transformer.PageDocument());
  heading->AddTo(doc.get());
  // Freed with the next attempt's, or with the book.
  spent.reset(transformer.ReleasePageDocument());
  return doc;
}

// A CSS string that cannot end early nor close the style element.
std::string CssString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '<' || c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%X ", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// On paper: white, no controls, each attempt from a new page, headed on every page by its
// test and test taker (a named page per attempt carries its header text).
const char kPrintStyle[] = R"(
@page { margin: 16mm 12mm 14mm 12mm;
  @bottom-right { content: counter(page) " / " counter(pages); font: 8pt sans-serif; } }
@media print {
  body { background: #fff !important; }
  .report-heading { background: none !important; }
  .report-heading, .report-heading div { color: #000 !important; }
  a, button, input, select, textarea, form { display: none !important; }
  .attempt { break-before: page; }
  .attempt:first-child { break-before: auto; }
}
)";

// Makes one attempt's page a part of a book of several: its ids (and what refers to them)
// get the attempt's number, so they stay unique, and its main becomes a plain block, the
// book having one main around all attempts.
void MakePart(xmlNode* node, const std::string& n) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(node->name, BAD_CAST "main")) xmlNodeSetName(node, BAD_CAST "div");
    for (const char* name :
         {"id", "for", "headers", "aria-labelledby", "aria-describedby", "aria-controls"}) {
      xml::TStringPtr owned(xmlGetProp(node, BAD_CAST name));
      const xmlChar* raw = owned.get();
      if (!raw) continue;
      std::string value, token;
      for (const char* c = reinterpret_cast<const char*>(raw);; ++c) {
        if (*c && *c != ' ') {
          token += *c;
          continue;
        }
        if (!token.empty()) value += (value.empty() ? "" : " ") + token + "-" + n;
        token.clear();
        if (!*c) break;
      }
      xmlSetProp(node, BAD_CAST name, BAD_CAST value.c_str());
    }
    xml::TStringPtr href(xmlGetProp(node, BAD_CAST "href"));
    if (href && href.get()[0] == '#' && href.get()[1])
      xmlSetProp(node, BAD_CAST "href", BAD_CAST(xml::Str(href.get()) + "-" + n).c_str());
    MakePart(node->children, n);
  }
}

}  // namespace

struct TReportBook::TImpl {
  xml::TDocPtr Doc;
  // The last attempt's results document and, once written, the book's page: freeing big
  // trees takes a good part of the time, so they go with the book (which a program may leave
  // to the end of the process) unless another attempt needs the room.
  xml::TDocPtr SpentPage, SpentBook;
  xmlNode* Body = nullptr;
  std::string Style = kPrintStyle;
  std::string Test;
  bool SameTest = true;
  size_t Count = 0;
};

TReportBook::TReportBook() : impl_(std::make_unique<TImpl>()) {}
TReportBook::~TReportBook() = default;

void TReportBook::Add(const TResultsFileContent& content) {
  Add(content, nullptr);
}

void TReportBook::Add(const TResultsFileContent& content, xml::TDocPtr document) {
  std::optional<TReportHeading> found;
  TImpl& b = *impl_;
  b.SpentPage.reset();
  xml::TDocPtr page = ReportPage(content, std::move(document), found, b.SpentPage);
  const TReportHeading& heading = *found;
  const std::string n = std::to_string(++b.Count);
  std::string header = heading.Test;
  if (!heading.Person.empty()) header += (header.empty() ? "" : " — ") + heading.Person;
  b.Style += "@page attempt-" + n + " { @top-left { content: " + CssString(header) +
             "; font: 8pt sans-serif; } }\n.attempt-" + n + " { page: attempt-" + n + "; }\n";
  if (b.Count == 1) {
    b.Test = heading.Test;
    b.Doc = std::move(page);
    xmlNode* html = xmlDocGetRootElement(b.Doc.get());
    b.Body = Child(html, "body");
    if (!b.Body) throw std::runtime_error("the report page cannot be built");
  } else if (heading.Test != b.Test) {
    b.SameTest = false;
  }
  // The attempt's part of the page, moved into a block of its own in the book.
  xmlNode* body = Child(xmlDocGetRootElement(page ? page.get() : b.Doc.get()), "body");
  if (!body) throw std::runtime_error("the report page cannot be built");
  // An article each, so that its header heads the attempt, not the whole document.
  xmlNode* block = xmlNewDocNode(b.Doc.get(), nullptr, BAD_CAST "article", nullptr);
  xmlSetProp(block, BAD_CAST "class", BAD_CAST("attempt attempt-" + n).c_str());
  for (xmlNode* child = body->children; child;) {
    xmlNode* next = child->next;
    if (page) {
      xmlAddChild(block, xmlDocCopyNode(child, b.Doc.get(), 1));
    } else {
      xmlUnlinkNode(child);
      xmlAddChild(block, child);
    }
    child = next;
  }
  xmlAddChild(b.Body, block);
}

size_t TReportBook::Count() const {
  return impl_->Count;
}

std::string TReportBook::Finish() {
  TImpl& b = *impl_;
  if (!b.Doc) throw std::runtime_error("no attempt to write");
  xmlNode* head = Child(xmlDocGetRootElement(b.Doc.get()), "head");
  if (!head) throw std::runtime_error("the report page cannot be built");
  xmlNewTextChild(head, nullptr, BAD_CAST "style", BAD_CAST b.Style.c_str());
  if (b.Count > 1) {
    xmlNode* main = xmlNewDocNode(b.Doc.get(), nullptr, BAD_CAST "main", nullptr);
    size_t n = 0;
    for (xmlNode* child = b.Body->children; child;) {
      xmlNode* next = child->next;
      xmlUnlinkNode(child);
      xmlAddChild(main, child);
      if (child->type == XML_ELEMENT_NODE) MakePart(child->children, std::to_string(++n));
      child = next;
    }
    xmlAddChild(b.Body, main);
    if (xmlNode* old = Child(head, "title")) {
      xmlUnlinkNode(old);
      xmlFreeNode(old);
    }
    const std::string title = "Протоколы тестирования" +
                              (b.SameTest && !b.Test.empty() ? " — " + b.Test : "") + " (" +
                              std::to_string(b.Count) + ")";
    xmlNewTextChild(head, nullptr, BAD_CAST "title", BAD_CAST title.c_str());
  }
  std::string html = xml::HtmlDocumentText(b.Doc.get());
  b.SpentBook = std::move(b.Doc);
  return html;
}

std::string BuildStandaloneReport(const TResultsFileContent& content) {
  TReportBook book;
  book.Add(content);
  return book.Finish();
}

}  // namespace nimbrel
