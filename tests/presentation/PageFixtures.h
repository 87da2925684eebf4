/*
 * Builds the XML page documents the presentation tests feed to the transformation, and reads back
 * the HTML that comes out. The builders return lists of lines that nest by concatenation: small
 * elements go into summaries, answers into questions, questions into sections, and RunState or
 * Results puts a root element around them. Text then joins the lines, and Utf16 converts a
 * run-state page to the encoding it declares. Names and values are pasted into the markup as
 * given, so the caller escapes what is meant as text. Html parses a finished page and answers
 * XPath queries about it.
 */
#pragma once
// Page documents for the presentation tests, written line by line as the run
// writes them (every line followed by CR LF, every value on a line of its own),
// and helpers that look at the HTML through libxml2's HTML parser.
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

using Lines = std::vector<std::string>;

// The view stylesheet's switches: each is on when its value is 1.
inline const std::vector<std::string> kSwitches = {"skipbtn",
                                                   "run-section-name",
                                                   "run-question-info",
                                                   "run-section-info",
                                                   "run-rating-info",
                                                   "run-time-left",
                                                   "end-question-info",
                                                   "end-section-info",
                                                   "end-rating-info",
                                                   "end-time-info",
                                                   "end-mark",
                                                   "report-view-allow",
                                                   "save-result-required",
                                                   "rep-question-info",
                                                   "rep-section-info",
                                                   "rep-rating-info",
                                                   "rep-time-info",
                                                   "rep-mark",
                                                   "rep-insect-question-info",
                                                   "rep-insect-rating-info",
                                                   "rep-insect-mark",
                                                   "rep-right-answer",
                                                   "rep-user-answer",
                                                   "question-right-marker"};

// Keeps the order, which is document order in the page. The two lists must be different objects,
// because the inserted range may not point into the vector that grows.
inline void Add(Lines& to, const Lines& more) {
  to.insert(to.end(), more.begin(), more.end());
}

inline Lines Value(const std::string& name, const std::string& value) {
  return {"<" + name + ">", value, "</" + name + ">"};
}

// The children are whole lines made by the other builders. With an empty list the element still
// gets its opening and its closing line.
inline Lines Group(const std::string& name, const Lines& children) {
  Lines l{"<" + name + ">"};
  Add(l, children);
  l.push_back("</" + name + ">");
  return l;
}

// Pads on the left to two places: 7 becomes "07" and 45 stays "45".
inline std::string Two(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

// Splits seconds into clock fields by division and remainder: 5400 gives hour 01, min 30, sec 00.
// The hour wraps at 24, so 86400 gives 00 in each field.
inline Lines Time(const std::string& name, int seconds) {
  Lines l;
  Add(l, Value("hour", Two(seconds / 3600 % 24)));
  Add(l, Value("min", Two(seconds / 60 % 60)));
  Add(l, Value("sec", Two(seconds % 60)));
  return Group(name, l);
}

// The percentage is taken as passed and not worked out from the points.
inline Lines Rating(int max, int current, int percent) {
  Lines l;
  Add(l, Value("max", std::to_string(max)));
  Add(l, Value("current", std::to_string(current)));
  Add(l, Value("in-percent", std::to_string(percent)));
  return Group("rating", l);
}

inline Lines CountAnswered(const std::string& name, int count, int answered) {
  Lines l;
  Add(l, Value("count", std::to_string(count)));
  Add(l, Value("answered", std::to_string(answered)));
  return Group(name, l);
}

// The defaults let a test set just the fields it is about; expected texts such as "2 из 5" and "4
// из 10" come from them. Nothing ties percent to current and max. The struct has to stay an
// aggregate, since a test writes TestSummary{.mark = "3"}.
struct TestSummary {
  int sections = 1, sectionsAnswered = 0;
  int questions = 5, questionsAnswered = 2;
  int limit = 0, elapsed = 75;  // seconds; limit 0: no time limit
  int max = 10, current = 4, percent = 40;
  std::string mark;  // escaped; empty: none
};

// The order of the parts is fixed: begin, counts, times, points, mark. A part that does not apply
// is left out, so the stylesheet meets a missing element and not an empty one.
inline Lines Summary(const TestSummary& s) {
  Lines l;
  Lines begin;
  // The lambda is called on the spot, which allows several additions to one list inside an
  // argument.
  Add(begin, Group("date", [] {
        Lines d;
        Add(d, Value("day", "03"));
        Add(d, Value("month", "02"));
        Add(d, Value("year", "2024"));
        return d;
      }()));
  // The sum is 32707 seconds, which Time splits back into 09, 05 and 07.
  Add(begin, Time("time", 9 * 3600 + 5 * 60 + 7));
  Add(l, Group("begin", begin));
  Add(l, CountAnswered("sections", s.sections, s.sectionsAnswered));
  Add(l, CountAnswered("questions", s.questions, s.questionsAnswered));
  Lines tt;
  // Total and left are written just for a test with a limit, pass in either case. Two separate
  // checks keep the order total, pass, left. With limit 600 and elapsed 75, left is 525 seconds:
  // 00, 08, 45.
  if (s.limit > 0) Add(tt, Time("total", s.limit));
  Add(tt, Time("pass", s.elapsed));
  if (s.limit > 0) Add(tt, Time("left", s.limit - s.elapsed));
  Add(l, Group("test-time", tt));
  Add(l, Rating(s.max, s.current, s.percent));
  if (!s.mark.empty()) Add(l, Value("mark", s.mark));
  return Group("summary", l);
}

// A section's summary has no begin and no times, unlike the one for the whole test.
inline Lines SectionSummary(int count, int answered, int max, int current,
                            const std::string& mark = "") {
  Lines l;
  Add(l, CountAnswered("questions", count, answered));
  // The percentage is rounded down: 2 of 3 points gives 66. A section worth 0 points gets 0, which
  // keeps the divisor from being zero.
  Add(l, Rating(max, current, max ? current * 100 / max : 0));
  if (!mark.empty()) Add(l, Value("mark", mark));
  return Group("summary", l);
}

// One answer of a question fragment: its element line and its text (markup).
struct Answer {
  // Markup made by Input, DropDown or Output, or another element a test wants in the answer's
  // place.
  std::string element;
  std::string text;
};

// owner is the question's index and id the answer's own; the form tests find both again in field
// names such as ANSW/5/0. number is the place shown and can differ from id. extra is pasted right
// after the last attribute, so it needs its own leading blank.
inline std::string Input(const std::string& type, int owner, int id, int number,
                         const std::string& extra = "") {
  return "<answ-input type=\"" + type + "\" owner-id=\"" + std::to_string(owner) + "\" id=\"" +
         std::to_string(id) + "\" number=\"" + std::to_string(number) + "\"" + extra + "/>";
}

// Returns one string, not several lines, so the list can stand inside a sentence as well as in an
// answer box. The values are markup, so an ampersand in them has to come escaped.
inline std::string DropDown(int owner, int id, int number, const std::vector<std::string>& values) {
  std::string s = "<answ-input type=\"box\" owner-id=\"" + std::to_string(owner) + "\" id=\"" +
                  std::to_string(id) + "\" number=\"" + std::to_string(number) + "\">";
  for (const std::string& v : values)
    s += "<value>\r\n" + v + "\r\n</value>\r\n";
  return s + "</answ-input>";
}

// input is what the test taker gave: "1" for a chosen option, the text itself for typed and picked
// answers, empty for none. Leaving right out omits the attribute, which is not the same as passing
// "0".
inline std::string Output(const std::string& type, int owner, int id, int number,
                          const std::string& input, const std::optional<std::string>& right = {},
                          const std::optional<int>& maxrating = {}) {
  std::string s = "<answ-output type=\"" + type + "\" owner-id=\"" + std::to_string(owner) +
                  "\" id=\"" + std::to_string(id) + "\" number=\"" + std::to_string(number) + "\"";
  if (right) s += " right=\"" + *right + "\"";
  if (maxrating) s += " maxrating=\"" + std::to_string(*maxrating) + "\"";
  return s + ">" + input + "</answ-output>";
}

// Leaves question-out open: the caller adds the body and then the closing line. The question is
// worth 1 point, given just at 100 percent, so 50 makes current 0 and in-percent 50.
inline Lines QuestionHead(int number, int index, int percent) {
  Lines l{"<question-out number=\"" + std::to_string(number) + "\" id=\"" + std::to_string(index) +
          "\">"};
  Add(l, Group("summary", Rating(1, percent == 100 ? 1 : 0, percent)));
  return l;
}

// A custom-format question: q-text, then a horizontal answer box whose items hold
// the answer element first and its text after it.
inline Lines CustomQuestion(int number, int index, const std::string& body,
                            const std::vector<Answer>& answers, int percent = 0,
                            const std::string& layout = "horizontal") {
  Lines l = QuestionHead(number, index, percent);
  l.push_back("<custom-out>");
  Add(l, Value("q-text", body));
  l.push_back("<answ-box layout=\"" + layout + "\">");
  for (const Answer& a : answers) {
    l.push_back("<item>");
    l.push_back(a.element);
    // Tests for an empty string, so a text of two blanks still gets its element. That makes an
    // answer possible whose text is there but shows nothing.
    if (!a.text.empty()) Add(l, Value("answ-text", a.text));
    l.push_back("</item>");
  }
  l.push_back("</answ-box>");
  l.push_back("</custom-out>");
  l.push_back("</question-out>");
  return l;
}

// body goes in as a single line with its fields inside, so no line break comes between a field and
// the words around it.
inline Lines FreeQuestion(int number, int index, const std::string& body, int percent = 0) {
  Lines l = QuestionHead(number, index, percent);
  l.push_back("<free-out>");
  l.push_back(body);
  l.push_back("</free-out>");
  l.push_back("</question-out>");
  return l;
}

// number counts from 1 and the id beside it from 0, so section 2 gets id 1. summary comes ready
// made from SectionSummary; questions is the joined output of the question builders.
inline Lines SectionOut(int number, const std::string& name, const Lines& summary,
                        const Lines& questions) {
  Lines l{"<section-out number=\"" + std::to_string(number) + "\" id=\"" +
          std::to_string(number - 1) + "\" >"};
  if (!name.empty()) Add(l, Value("section-name", name));
  Add(l, summary);
  Add(l, questions);
  l.push_back("</section-out>");
  return l;
}

// True of the bytes once Utf16 has converted the text; until then the lines are UTF-8.
inline const char* kUtf16Declaration = "<?xml version=\"1.0\" encoding=\"utf-16\" ?>";

// A run-state document: test-out with the summary and the page (or the stop).
inline Lines RunState(const std::string& mode, const TestSummary& s, const Lines& page) {
  Lines l{kUtf16Declaration, "<test-out mode=\"" + mode + "\">"};
  Add(l, Summary(s));
  Add(l, page);
  l.push_back("</test-out>");
  return l;
}

// The reason becomes an element's name, so it has to be a valid XML name such as time-out. Results
// takes the same word as text.
inline Lines Stop(const std::string& reason) {
  return {"<test-stop>", "<" + reason + "/>", "</test-stop>"};
}

// The results document as the shell makes it from the report document.
inline Lines Results(const std::string& reason, const TestSummary& s, const Lines& sections) {
  // Declares utf-8 because the report tests load this text without passing it through Utf16.
  Lines l{"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<test-results>"};
  Add(l, Value("test-stop-reason", reason));
  l.push_back(
      "<user><first-name>F</first-name><last-name>S</last-name><patronymic-name>P"
      "</patronymic-name><additional-info/></user><test>Algebra</test>");
  Add(l, Summary(s));
  Add(l, sections);
  l.push_back("</test-results>");
  return l;
}

inline std::string Text(const Lines& lines) {
  std::string s;
  for (const std::string& line : lines)
    s += line + "\r\n";
  return s;
}

// UTF-16 little-endian with the byte-order mark, as the shell hands it over.
inline std::string Utf16(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  // Writes one 16-bit unit, low byte first: 0x2116 goes out as 16 21.
  auto put = [&](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  // The body moves i on by a whole character, so the header has no step. The input must be
  // well-formed UTF-8, since the bytes after a lead byte are taken as they come.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    unsigned cp;
    int n;
    // The lead byte tells the length, and the mask strips the length marker from it. The sign № is
    // E2 84 96: E2 lies below F0, so there are 3 bytes and cp starts at 2.
    if (c < 0x80)
      cp = c, n = 1;
    else if (c < 0xE0)
      cp = c & 0x1F, n = 2;
    else if (c < 0xF0)
      cp = c & 0x0F, n = 3;
    else
      cp = c & 0x07, n = 4;
    // Each further byte adds six bits. For № the 2 becomes 0x84, then 0x2116.
    for (int k = 1; k < n; ++k)
      cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    // Code points from 0x10000 up take two units. 0x1F600 leaves 0xF600, whose upper bits 0x3D
    // give D83D and whose lower ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// The run states every page drawer is checked on. DIRECT: whether the run page drawer of
// presentation/RunPage.h takes the page (else it is left to the stylesheet).
struct TPage {
  const char* Name;
  std::string Doc;
  bool Direct = true;
};

// Builds the questions first and then combines them. single and bare each serve a page of their
// own and also go into list, together with fields and a sentence. The four have the indexes 0, 4,
// 5 and 6, so their fields have different owners.
inline std::vector<TPage> Pages() {
  TestSummary timed;
  timed.limit = 45;  // under a minute left: the warning class
  timed.sections = 2;
  timed.mark = "хорошо";
  TestSummary plain;
  TestSummary hours;
  // Less the default 75 seconds this leaves 02:58:45, a time with an hour part.
  hours.limit = 3 * 3600;
  // The ids run 1, 0 while the numbers run 1, 2, so a drawer that confuses them gives a different
  // page.
  const Lines single = CustomQuestion(
      3, 0, "Сколько будет <b>2 + 2</b>? <img src=\"p.gif\" onclick=\"x()\"/>",
      {{Input("single", 0, 1, 1), "четыре"}, {Input("single", 0, 0, 2), "<i>пять</i>"}});
  // Choices without text of their own, with only a picture, laid out vertically.
  const Lines bare = CustomQuestion(1, 4, "Выберите",
                                    {{Input("check", 4, 0, 1), ""},
                                     {Input("check", 4, 1, 2), "<img src=\"a.gif\" alt=\"\"/>"},
                                     {Input("check", 4, 2, 3), "  "}},
                                    0, "vertical");
  // Every kind of field in a box, an unknown kind, an item without a field.
  Lines fields =
      CustomQuestion(2, 5, "Поля",
                     {{Input("text", 5, 0, 1), "слово"},
                      {Input("number", 5, 1, 2), ""},
                      {DropDown(5, 2, 3, {"да", " нет ", "a &amp; b", " \t ", ""}), "выбор"},
                      {Input("other", 5, 3, 4), "иное"},
                      {"<note/>", "без поля"}});
  Lines list = single;
  Add(list, bare);
  Add(list, fields);
  Add(list, FreeQuestion(4, 6,
                         "Столица Франции — " + Input("text", 6, 0, 1) + ", Италии — " +
                             DropDown(6, 1, 2, {"Рим", "Милан"}) + " и " +
                             Input("number", 6, 2, 3) + "."));
  // Test markup that names the stylesheet's own elements, in other letter cases, with
  // comments, processing instructions, event handlers and empty attributes.
  const std::string markup =
      "<B>жирно</B><font color=\"red\" OnMouseOver=\"x()\" nomouse=\"1\" title=\"\">f</font>"
      "<img src=\"i.gif\" ONLOAD=\"y()\" alt=\"есть\"/><img src=\"j.gif\"><br/></img>"
      "<!-- заметка --><?pi data?><p>абзац <sub>1</sub><sup>2</sup><u>u</u></p>"
      "<table><tr><td>ячейка</td></tr></table>"
      "<answ-output type=\"single\" number=\"28\">1</answ-output>"
      "<answ-output type=\"check\" number=\"52\">0</answ-output>"
      "<answ-output type=\"check\" number=\"x\"> 1 </answ-output>"
      "<answ-output type=\"text\">слово</answ-output>"
      "<section-out number=\"9\"><section-name> вложенная  секция </section-name>"
      "<question-out id=\"7\" number=\"8\"><free-out>до <answ-input type=\"text\" owner-id=\"7\" "
      "id=\"0\"/> после</free-out></question-out></section-out>"
      "<custom-out><q-text>внутри</q-text><answ-box><item><answ-text>a</answ-text>"
      "<answ-input type=\"single\" owner-id=\"8\" id=\"1\" number=\"1\"/></item></answ-box>"
      "</custom-out><answ-text>свободный</answ-text><item>пункт</item>"
      "<message-out>m</message-out>";
  // The same markup goes in as question text and as answer text, so both places meet elements
  // named like the page's own.
  const Lines named = CustomQuestion(5, 9, markup, {{Input("check", 9, 0, 1), markup}});
  // A sentence whose blanks sit in markup, a blank inside another's list, one with no text
  // before it, and a sentence outside any question.
  const Lines sentence = FreeQuestion(
      6, 10,
      Input("text", 10, 0, 1) + "<b>Слово <i>в</i></b> " + Input("number", 10, 1, 2) +
          "<answ-input type=\"box\" owner-id=\"10\" id=\"2\"><value>a</value>"
          "<answ-input type=\"text\" owner-id=\"10\" id=\"3\"/>внутри</answ-input> хвост " +
          Input("text", 10, 4, 5));
  const Lines message = {
      "<message-out>",
      "Дальше? <b>Да</b> <free-out>x " + Input("text", 1, 0, 1) + "</free-out><!-- c -->",
      "</message-out>"};
  // Entries without a third value keep Direct at true. The five with false are the two stops and
  // the three whose markup brings a namespace declaration, a prefixed attribute or a character
  // data section.
  std::vector<TPage> pages = {
      {"step", Text(RunState("step", timed,
                             SectionOut(1, "Арифметика", SectionSummary(2, 0, 2, 0), single)))},
      {"step without a section name",
       Text(RunState("step", plain, SectionOut(1, "", SectionSummary(1, 0, 1, 0), bare)))},
      {"list",
       Text(RunState("list", timed, SectionOut(1, "Разное", SectionSummary(4, 0, 4, 0), list)))},
      {"message",
       Text(RunState("stepmsg", timed, {"<message-out>", "Дальше? <b>Да</b>", "</message-out>"}))},
      {"message with markup", Text(RunState("stepmsg", hours, message))},
      {"markup naming the page's elements",
       Text(RunState("step", hours, SectionOut(2, "Имена", SectionSummary(1, 0, 1, 0), named)))},
      {"blanks in markup",
       Text(RunState("list", plain, SectionOut(3, "", SectionSummary(1, 0, 1, 0), sentence)))},
      {"section without questions",
       Text(RunState("step", plain, SectionOut(1, "Пусто", SectionSummary(0, 0, 0, 0), {})))},
      {"time out", Text(RunState("step", timed, Stop("time-out"))), false},
      {"test end", Text(RunState("step", plain, Stop("test-end"))), false},
      {"namespace declared in markup",
       Text(RunState("step", plain,
                     SectionOut(1, "", SectionSummary(1, 0, 1, 0),
                                CustomQuestion(1, 0, "<b xmlns:z=\"urn:z\">x</b>", {})))),
       false},
      {"attribute in a namespace",
       Text(RunState("step", plain,
                     SectionOut(1, "", SectionSummary(1, 0, 1, 0),
                                CustomQuestion(1, 0, "<i xml:lang=\"ru\">x</i>", {})))),
       false},
      {"character data section",
       Text(RunState("step", plain,
                     SectionOut(1, "", SectionSummary(1, 0, 1, 0),
                                CustomQuestion(1, 0, "<![CDATA[<b>]]>", {})))),
       false},
  };
  return pages;
}

// Parameter sets: none, every switch on, every one off, every other one, values that are
// numbers only when read as numbers, and no decimal separator.
inline std::vector<std::vector<std::string>> ParameterSets() {
  const std::vector<std::string>& names = kSwitches;
  // Positions matter: the loop below fills sets 1, 2 and 3 by index, so a further set belongs at
  // the end.
  std::vector<std::vector<std::string>> sets = {
      {},
      {},
      {},
      {"decimal-separator=,"},
      {"skipbtn= 1 ", "run-question-info=yes", "run-section-info=1.0", "run-time-left=+1",
       "run-section-name=0", "decimal-separator="}};
  for (size_t i = 0; i < names.size(); ++i) {
    sets[1].push_back(names[i] + "=1");
    sets[2].push_back(names[i] + "=0");
    // Counting from 0, the odd places are on: skipbtn is off, run-section-name on.
    sets[3].push_back(names[i] + (i % 2 ? "=1" : "=0"));
  }
  return sets;
}

// The HTML of a page, parsed, with XPath queries over it.
class Html {
 public:
  // The encoding is passed in and not left to be detected. Markup errors are not reported, and the
  // parser does not use the network.
  explicit Html(const std::string& html)
      : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "utf-8",
                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
  ~Html() {
    if (doc_) xmlFreeDoc(doc_);
  }
  // The destructor frees the tree, so a copy would free it a second time.
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  bool ok() const { return doc_ != nullptr; }

  // The string value of an XPath expression (string(), count() and the like).
  std::string Str(const std::string& expr) const {
    // A node set converts to the text of its first node, so a missing node and an empty attribute
    // both read as an empty string; Count tells them apart. An expression that fails to evaluate
    // gives an empty string too.
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx);
    std::string s;
    if (r) {
      xmlChar* v = xmlXPathCastToString(r);
      s = reinterpret_cast<const char*>(v);
      xmlFree(v);
      xmlXPathFreeObject(r);
    }
    xmlXPathFreeContext(ctx);
    return s;
  }
  // XPath returns the number as text, which stoi reads. An expression that cannot be counted
  // leaves an empty string, on which stoi throws.
  int Count(const std::string& expr) const { return std::stoi(Str("count(" + expr + ")")); }
  // Text of the node with white space runs collapsed and non-breaking spaces as blanks.
  std::string Norm(const std::string& expr) const {
    // translate runs first because normalize-space does not treat a non-breaking space as white
    // space.
    return Str("normalize-space(translate(" + expr + ", '\xC2\xA0', ' '))");
  }
  // Takes the unnormalised text of each node in the set, where Str stops at the first, so a
  // trailing blank stays visible. A result that is not a node set gives an empty list.
  std::vector<std::string> All(const std::string& expr) const {
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx);
    std::vector<std::string> out;
    if (r && r->nodesetval)
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
        xmlChar* v = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
        out.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
        xmlFree(v);
      }
    if (r) xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return out;
  }

 private:
  xmlDocPtr doc_;
};

}  // namespace fixtures
