// What the view stylesheet makes of the test's own markup (which elements pass, with
// which attributes) and of the answers in the report, for every kind of question.
#include <gtest/gtest.h>

#include <iterator>

#include "PageFixtures.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

// Image sources in the test's markup are relative; the page must show them behind this prefix, so
// p.gif becomes the prefix followed by /p.gif.
const std::string kTest(TestResourcePrefix);

// A message page holding MARKUP; its content stands in the form's first cell.
std::string MessagePage(const std::string& markup) {
  // The markup stands unescaped between the message tags, so the parser sees real elements and the
  // stylesheet decides which of them pass.
  TTransformProcessor tp;
  tp.LoadPage(
      Utf16(Text(RunState("stepmsg", TestSummary{}, {"<message-out>", markup, "</message-out>"}))));
  // The text was loaded as UTF-16, so the declaration has to be changed after loading and before
  // the transformation.
  tp.SetUtf8Declaration();
  tp.Transform({});
  return tp.WriteHtml();
}

// Base path for the checks on copied markup. The case table appends either a child step or a
// predicate to it.
const std::string kCell = "//form/div[@class='nb-message']";

// Listed elements pass with the attributes given here, and other elements lose their tags but keep
// their text, even script and style. Each row checks three things: what is found in the cell, what
// is absent, and the cell's text as a whole.
TEST(CopiedMarkup, ListedElementsKeepTheirAttributesOthersOnlyTheirText) {
  struct Case {
    const char* markup;
    // A suffix for kCell. With a leading slash it selects a child, as in "/b"; in brackets it is a
    // condition on the cell itself, as in "[br]", and then the one match is the cell.
    std::string kept;  // found once in the cell
    // A complete XPath expression. Rows whose elements all pass use it to show that no span was
    // wrapped around the content.
    std::string gone;  // found nowhere in the page
    const char* text;  // the cell's text, white space collapsed
  } cases[] = {
      {"<b>bold</b> <i>it</i> <u>un</u> H<sub>2</sub>O x<sup>2</sup>", "[b][i][u][sub][sup]",
       kCell + "//span", "bold it un H2O x2"},
      {"<font color=\"red\" face=\"Arial\" size=\"2\">f</font>",
       "/font[@color='red'][@face='Arial'][@size='2']", kCell + "//span", "f"},
      {"<img src=\"p.gif\" alt=\"pic\" width=\"5\" height=\"6\" border=\"0\" align=\"middle\" "
       "hspace=\"1\" "
       "vspace=\"2\"/>",
       "/img[@src='" + kTest +
           "/p.gif'][@alt='pic'][@width='5'][@height='6'][@border='0'][@align='middle']"
           "[@hspace='1'][@vspace='2']",
       kCell + "//span", ""},
      {"one<br/>two", "[br]", kCell + "//span", "onetwo"},
      {"<p align=\"center\">para</p>", "/p[@align='center']", kCell + "//span", "para"},
      {"<table border=\"1\" width=\"50%\" cellspacing=\"2\" cellpadding=\"3\" align=\"left\" "
       "bgcolor=\"#FFFFFF\">"
       "<tr valign=\"top\" align=\"right\"><td colspan=\"2\" rowspan=\"1\" nowrap=\"nowrap\" "
       "width=\"9\">cell</td>"
       "</tr></table>",
       "/table[@border='1'][@width='50%'][@cellspacing='2'][@cellpadding='3'][@align='left']"
       "/tr[@valign='top'][@align='right']/td[@colspan='2'][@rowspan='1'][@nowrap][@width='9']",
       kCell + "//span", "cell"},
      // Elements not in the list are left out; their text and listed children stay.
      {"<a href=\"http://example.invalid/\">link</a>", "[contains(., 'link')]", "//a[@href]",
       "link"},
      {"<span class=\"c\">in <b>span</b></span>", "/b", kCell + "//span[@class]", "in span"},
      {"<div><center>middle</center></div>", "[contains(., 'middle')]", "//center", "middle"},
      {"<script>var x = 1;</script>", "[contains(., 'var x = 1;')]", "//script", "var x = 1;"},
      {"<iframe src=\"f.html\">frame</iframe><object data=\"o\">obj</object>",
       "[contains(., 'frame')]", "//iframe | //object", "frameobj"},
      {"<form action=\"http://example.invalid/\"><input name=\"q\"/>typed</form>",
       "[contains(., 'typed')]", "//input[@name='q'] | //form[@action='http://example.invalid/']",
       "typed"},
      {"<meta http-equiv=\"refresh\" content=\"0\"/><style>b { color: red }</style>after",
       "[contains(., 'after')]", "//meta[@http-equiv='refresh'] | //body//style",
       "b { color: red }after"},
      // Comments and processing instructions show nothing; CDATA is text, never markup.
      {"a<!-- <b>note</b> -->b<?pi x?>c", "[contains(., 'abc')]", "//b", "abc"},
      {"<![CDATA[<b onclick=\"x\">bold</b>]]>", "[contains(., '<b onclick')]", "//b",
       "<b onclick=\"x\">bold</b>"},
  };
  for (const Case& c : cases) {
    Html h(MessagePage(c.markup));
    ASSERT_TRUE(h.ok()) << c.markup;
    // Exactly one match is asked for, so markup copied twice fails just as lost markup does.
    EXPECT_EQ(h.Count(kCell + c.kept), 1) << c.markup;
    EXPECT_EQ(h.Count(c.gone), 0) << c.markup;
    EXPECT_EQ(h.Norm(kCell), c.text) << c.markup;
  }
}

// Test markup and results files come from outside: no event handler reaches the page,
// in any letter case, on any element, wherever the markup stands.
TEST(CopiedMarkup, EventHandlersNeverReachThePage) {
  // Puts a handler on each element kind that the previous test shows passing, because a copied
  // element is where an attribute could slip through. Harmless attributes stand beside some of
  // them to show that filtering does not drop everything.
  const std::string markup =
      "<b onclick=\"a()\">b</b><img src=\"p.gif\" onerror=\"a()\" ONLOAD=\"a()\" alt=\"x\"/>"
      "<font OnMouseOver=\"a()\" color=\"red\">f</font><p onfocus=\"a()\">p</p>"
      "<table onmouseenter=\"a()\" border=\"1\"><tr onclick=\"a()\"><td ondblclick=\"a()\" "
      "colspan=\"1\">c</td></tr></table><br onload=\"a()\"/><i onkeydown=\"a()\">i</i>"
      "<u onwheel=\"a()\">u</u><sub oncopy=\"a()\">s</sub><sup onblur=\"a()\">t</sup>";
  // Mapping only O and N to lower case is enough to compare the first two letters, so onclick,
  // ONLOAD and OnMouseOver all match. The search covers the whole page, so the page's own elements
  // may not carry such attributes either.
  const std::string handlers = "//@*[starts-with(translate(name(), 'ON', 'on'), 'on')]";

  struct Place {
    const char* name;
    // Chooses the way the page is loaded: a report is read from its text as it stands, a run page
    // goes through UTF-16 and is then declared anew as UTF-8.
    bool report;
    Lines page;
  } places[] = {
      {"message", false, {"<message-out>", markup, "</message-out>"}},
      {"question and answer text", false,
       SectionOut(1, "", SectionSummary(1, 0, 1, 0),
                  CustomQuestion(1, 0, markup, {{Input("single", 0, 0, 1), markup}}))},
      {"free-format body", false,
       SectionOut(1, "", SectionSummary(1, 0, 1, 0),
                  FreeQuestion(1, 0, markup + Input("text", 0, 0, 1)))},
      {"report", true,
       SectionOut(
           1, "", SectionSummary(1, 1, 1, 1),
           CustomQuestion(1, 0, markup, {{Output("single", 0, 0, 1, "1", "1"), markup}}, 100))},
  };
  for (const Place& p : places) {
    TTransformProcessor tp;
    if (p.report) {
      tp.LoadPage(Text(Results("test-end", TestSummary{}, p.page)));
    } else {
      tp.LoadPage(Utf16(Text(RunState("stepmsg", TestSummary{}, p.page))));
      tp.SetUtf8Declaration();
    }
    tp.Transform();
    Html h(tp.WriteHtml());
    ASSERT_TRUE(h.ok()) << p.name;
    EXPECT_EQ(h.Count(handlers), 0) << p.name;
    // The handlers all hold the same call, so searching the raw output also finds one that was
    // moved into text or into an attribute of another name.
    EXPECT_EQ(tp.WriteHtml().find("a()"), std::string::npos) << p.name;
    // Every other attribute is still there.
    EXPECT_GE(h.Count("//img[@alt='x'][@src='" + kTest + "/p.gif']"), 1) << p.name;
    // At least one and not exactly one, because some places put the markup in both the question
    // and its answer.
    EXPECT_GE(h.Count("//font[@color='red']"), 1) << p.name;
    EXPECT_GE(h.Count("//td[@colspan='1']"), 1) << p.name;
  }
}

// A report line as Norm shows it: the label, then the value when there is one.
std::string Line(const std::string& label, const std::string& value) {
  // Norm trims the end of the text, so an empty answer leaves the bare label; adding the space
  // regardless would never match.
  return value.empty() ? label : label + " " + value;
}

// The report's given and right answers: choice letters for the two choice kinds,
// the values as written for the others; choice contents compared with white space
// normalised.
TEST(ReportAnswers, GivenAndRightOfEveryKind) {
  // The last two strings of an Output are the given and the right value. For choices the letter
  // comes from the number before them, not from the position: number 27 at position 0 is "aa". A
  // chosen value is recognised despite line breaks around the 1, and blanks alone mean not chosen.
  // Empty text blanks keep their place in the list, so "x" and nothing give "x,", and equal box
  // answers are not merged.
  struct Case {
    const char* kind;
    std::vector<std::string> outputs;  // answ-output elements of one question
    const char* given;
    const char* right;
  } cases[] = {
      {"single",
       {Output("single", 0, 0, 1, "", "0"), Output("single", 0, 1, 2, "1", "1"),
        Output("single", 0, 2, 3, "", "0")},
       "b",
       "b"},
      {"single, value on lines of its own",
       {Output("single", 0, 0, 1, "\r\n1\r\n", "0"), Output("single", 0, 1, 2, " ", "1")},
       "a",
       "b"},
      {"single, nothing chosen",
       {Output("single", 0, 0, 1, "", "1"), Output("single", 0, 1, 2, "", "0")},
       "",
       "a"},
      {"check",
       {Output("check", 0, 0, 1, "1", "1", 1), Output("check", 0, 1, 2, "", "1", 1),
        Output("check", 0, 2, 3, "1", "0", 0)},
       "a, c",
       "a, b"},
      {"check, numbered past z",
       {Output("check", 0, 0, 27, "1", "0"), Output("check", 0, 1, 53, "1", "1"),
        Output("check", 0, 2, 702, "", "1")},
       "aa, ba",
       "ba, zz"},
      {"text", {Output("text", 0, 0, 1, "a&lt;b", "A*&amp;")}, "a<b", "A*&"},
      {"text, two blanks",
       {Output("text", 0, 0, 1, "x", "x"), Output("text", 0, 1, 2, "", "y|z")},
       "x,",
       "x, y|z"},
      {"number", {Output("number", 0, 0, 1, "3,5", "1..5")}, "3,5", "1..5"},
      {"box",
       {Output("box", 0, 0, 1, "Rome", "Paris"), Output("box", 0, 1, 2, "Paris", "Paris")},
       "Rome, Paris",
       "Paris, Paris"},
  };
  for (const Case& c : cases) {
    std::vector<Answer> answers;
    // The answer texts stay empty, so what follows the two labels can only come from the outputs.
    for (const std::string& o : c.outputs)
      answers.push_back({o, ""});
    Lines q = CustomQuestion(1, 0, "Q", answers, 50);
    TTransformProcessor tp;
    tp.LoadPage(
        Text(Results("test-end", TestSummary{}, SectionOut(1, "", SectionSummary(1, 1, 1, 0), q))));
    tp.Transform();
    Html h(tp.WriteHtml());
    ASSERT_TRUE(h.ok()) << c.kind;
    // The div is found by its label and compared whole, so a surplus letter or separator also
    // fails.
    EXPECT_EQ(h.Norm("//div[starts-with(normalize-space(.), 'Дан ответ:')]"),
              Line("Дан ответ:", c.given))
        << c.kind;
    EXPECT_EQ(h.Norm("//div[starts-with(normalize-space(.), 'Правильный ответ:')]"),
              Line("Правильный ответ:", c.right))
        << c.kind;
  }
}

// Letters count like spreadsheet columns, without a zero: 26 is z, 27 is aa, and 676 = 25 * 26 +
// 26 is yz. Two letters end at 702 = 26 * 26 + 26, zz; after that the series starts over, so 703
// is a and 728 is z.
TEST(ReportAnswers, ChoiceLetters) {
  struct Case {
    int number;
    const char* letters;
  } cases[] = {{1, "a"},    {2, "b"},    {25, "y"},   {26, "z"},  {27, "aa"}, {28, "ab"},
               {51, "ay"},  {52, "az"},  {53, "ba"},  {78, "bz"}, {79, "ca"}, {676, "yz"},
               {677, "za"}, {701, "zy"}, {702, "zz"}, {703, "a"}, {728, "z"}};
  std::vector<Answer> answers;
  for (const Case& c : cases)
    answers.push_back(
        {Output("check", 0, static_cast<int>(answers.size()), c.number, "1", "1"), ""});
  Lines q = CustomQuestion(1, 0, "Q", answers, 100);
  TTransformProcessor tp;
  tp.LoadPage(
      Text(Results("test-end", TestSummary{}, SectionOut(1, "", SectionSummary(1, 1, 1, 1), q))));
  tp.Transform();
  Html h(tp.WriteHtml());
  std::vector<std::string> shown = h.All("//span[@class='nb-choice']/span[1]");
  // Fatal, because the loop below uses the index of a shown letter to read the table.
  ASSERT_EQ(shown.size(), std::size(cases));
  std::string given = "Дан ответ: ";
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], std::string(cases[i].letters) + ")") << cases[i].number;
    // All options are marked as given, so the expected answer line lists every letter in table
    // order, with a comma before each but the first.
    given += (i ? ", " : "") + std::string(cases[i].letters);
  }
  EXPECT_EQ(h.Norm("//div[starts-with(normalize-space(.), 'Дан ответ:')]"), given);
}

}  // namespace
