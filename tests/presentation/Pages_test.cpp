// The pages drawn by the view stylesheet, looked at through the HTML parser:
// fields, targets, captions and the lines each parameter shows or hides.
#include <gtest/gtest.h>

#include <tuple>

#include "PageFixtures.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

// A std::string, so that the tests can append a path to the prefix with +.
const std::string kCmd(CommandPrefix);

// Takes a run-state page from its lines to HTML. The processor belongs to the caller, so a test
// can draw another page with it or look at it afterwards.
std::string ShowRunState(TTransformProcessor& tp, const Lines& doc,
                         const std::vector<std::string>& params = {}) {
  tp.LoadPage(Utf16(Text(doc)));
  tp.SetUtf8Declaration();
  // The attribute goes on the loaded root, so this has to come after loading and before the
  // transformation. xmlSetProp takes plain text, so the ampersand and angle brackets are written
  // unescaped and must come back as the same characters in the caption and the title.
  xmlSetProp(xmlDocGetRootElement(tp.PageDocument()), BAD_CAST "test-name",
             BAD_CAST "Алгебра & <геометрия>");
  tp.Transform(params);
  return tp.WriteHtml();
}

// Results declares utf-8, so the text is loaded without conversion. When no parameters are given,
// Transform is called without arguments and not with an empty list.
std::string ShowReport(TTransformProcessor& tp, const Lines& doc,
                       const std::vector<std::string>& params = {}) {
  tp.LoadPage(Text(doc));
  if (params.empty())
    tp.Transform();
  else
    tp.Transform(params);
  return tp.WriteHtml();
}

// Every display switch off, then the given ones on.
// "label value" of every row of the summary tables (stop page, report parts).
std::vector<std::string> Rows(const Html& h) {
  std::vector<std::string> rows;
  // The parentheses make a position count through the rows of all matching tables together;
  // without them [1] would pick the first row of every table. XPath positions start at 1, and so
  // does the loop.
  std::string row = "(//table[@class='nb-info']/tr)";
  int n = h.Count(row);
  for (int i = 1; i <= n; ++i) {
    std::string r = row + "[" + std::to_string(i) + "]";
    // Joins the heading cell and the value cell with one blank, as in "Набрано баллов: 4 из 10".
    rows.push_back(h.Norm(r + "/th") + " " + h.Norm(r + "/td"));
  }
  return rows;
}

// Gives every switch in kSwitches a value, so a page drawn with the result does not lean on a
// switch's default. Names are compared as text; one that is not in kSwitches matches nothing and
// is dropped without notice. Only({}) turns them all off.
std::vector<std::string> Only(std::initializer_list<const char*> on) {
  std::vector<std::string> p;
  for (const std::string& name : kSwitches) {
    bool isOn = false;
    for (const char* o : on)
      isOn = isOn || o == name;
    p.push_back(name + (isOn ? "=1" : "=0"));
  }
  return p;
}

// Number 3 with index 0 keeps the two apart: the heading shows the number, the field names use the
// index. The ampersand in the section name is escaped here and appears plain in the drawn page.
Lines SingleChoicePage() {
  // Answers B (number 1) and A (number 2), shown in that order.
  Lines q = CustomQuestion(3, 0, "Pick <b>one</b> <img src=\"pic1.gif\"/>",
                           {{Input("single", 0, 1, 1), "B"}, {Input("single", 0, 0, 2), "A"}});
  return SectionOut(1, "S &amp; A", SectionSummary(2, 0, 2, 0), q);
}

// The page is built as a tree in the processor's own document and not loaded from text. Its output
// is parsed again before the checks, so the values go through escaping and back.
TEST(RegistrationPage, FieldsNamesAndValues) {
  TTransformProcessor tp;
  tp.NewPage();
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "register");
  // Setting the root hands the node to the document, which then frees it with the rest of the
  // tree.
  xmlDocSetRootElement(tp.PageDocument(), root);
  xmlNewTextChild(root, nullptr, BAD_CAST "first-name", BAD_CAST "Иван");
  // Plain text, not markup: xmlNewTextChild escapes special characters itself, where xmlNewChild
  // expects them escaped already. The value mixes an apostrophe, double quotes, an ampersand and
  // angle brackets, which all have to survive inside an attribute.
  xmlNewTextChild(root, nullptr, BAD_CAST "last-name", BAD_CAST "O'Neil <&> \"Q\"");
  xmlNewTextChild(root, nullptr, BAD_CAST "patronymic", BAD_CAST "");
  xmlNewTextChild(root, nullptr, BAD_CAST "additional-info", BAD_CAST "a < b & c");
  tp.ApplyStylesheet();
  Html h(tp.WriteHtml());
  ASSERT_TRUE(h.ok());

  EXPECT_EQ(h.Str("//form/@name"), "form1");
  EXPECT_EQ(h.Str("//form/@method"), "post");
  EXPECT_EQ(h.Str("//form/@action"), kCmd + "/register");
  EXPECT_EQ(h.Str("//input[@name='lastname']/@value"), "O'Neil <&> \"Q\"");
  EXPECT_EQ(h.Str("//input[@name='firstname']/@value"), "Иван");
  // A missing field would read as an empty string too. The size check in the loop below shows that
  // the field is there.
  EXPECT_EQ(h.Str("//input[@name='patronymic']/@value"), "");
  for (const char* f : {"lastname", "firstname", "patronymic"}) {
    EXPECT_EQ(h.Str(std::string("//input[@name='") + f + "']/@size"), "50") << f;
    EXPECT_EQ(h.Str(std::string("//input[@name='") + f + "']/@type"), "text") << f;
  }
  EXPECT_EQ(h.Str("//textarea[@name='addinfo']"), "a < b & c");
  EXPECT_EQ(h.Str("//textarea[@name='addinfo']/@cols"), "44");
  EXPECT_EQ(h.Str("//input[@name='saveinfo']/@type"), "checkbox");
  EXPECT_EQ(h.Str("//input[@name='saveinfo']/@value"), "saveinfo");
  // The presence of checked is what counts, so the test counts the box and does not read a value.
  EXPECT_EQ(h.Count("//input[@name='saveinfo'][@checked]"), 1);
  EXPECT_EQ(h.Str("//input[@type='submit']/@name"), "Submit");
  EXPECT_EQ(h.Str("//input[@type='submit']/@value"), "  Продолжить  ");
  EXPECT_EQ(h.Norm("//h1[@id='nb-caption']"), "Регистрация");
  // Every field has its label.
  for (auto [label, field] : {std::pair{"Фамилия:", "lastname"},
                              {"Имя:", "firstname"},
                              {"Отчество:", "patronymic"},
                              {"Доп. сведения:", "addinfo"}})
    EXPECT_EQ(h.Str(std::string("//form//label[normalize-space(.)='") + label + "']/@for"), field)
        << label;
  // This box sits inside its label, which names it without a for attribute; the four fields above
  // are tied to their labels by for.
  EXPECT_EQ(
      h.Count("//form//label[contains(., 'Запомнить на этом компьютере')]/input[@name='saveinfo']"),
      1);
  EXPECT_EQ(h.Count("//input[@name='lastname'][@autofocus]"), 1);
  // The head: the content type, the viewport for phones, the title.
  EXPECT_EQ(h.Str("/html/head/meta[@http-equiv='Content-Type']/@content"),
            "text/html; charset=utf-8");
  EXPECT_EQ(h.Str("/html/head/meta[@name='viewport']/@content"),
            "width=device-width, initial-scale=1");
  EXPECT_EQ(h.Str("/html/@lang"), "ru");
  EXPECT_EQ(h.Str("/html/head/title"), "Регистрация");
  // rfind with position 0 can match just at the very start, so a result of 0 means the output
  // begins with this text. The raw string is used because the doctype is not a node that XPath can
  // select.
  EXPECT_EQ(tp.WriteHtml().rfind("<!DOCTYPE html>\n<html", 0), 0u);
  EXPECT_EQ(h.Str("/html/body/@bgcolor"), "#758DB0");
}

TEST(TitlePage, StartButtonLinksToRunTest) {
  TTransformProcessor tp;
  tp.NewPage();
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "test-head");
  xmlDocSetRootElement(tp.PageDocument(), root);
  xmlSetProp(root, BAD_CAST "test-name", BAD_CAST "Алгебра");
  tp.ApplyStylesheet();
  Html h(tp.WriteHtml());
  // Exactly one link, so the queries below, which read the first match, cannot be looking at
  // another one.
  EXPECT_EQ(h.Count("//a"), 1);
  EXPECT_EQ(h.Str("//a/@href"), kCmd + "/runtest");
  // A text button with the picture's caption; the test's name only for screen readers.
  EXPECT_EQ(h.Norm("//a"), "Начать тест");
  EXPECT_EQ(h.Count("//a[@autofocus]"), 1);
  EXPECT_EQ(h.Count("//img"), 0);
  EXPECT_EQ(h.Norm("//h1[@class='nb-sr']"), "Начало теста — Алгебра");
}

TEST(UnknownRoot, GivesAnEmptyBody) {
  TTransformProcessor tp;
  tp.LoadPage("<other><b>text</b></other>");
  tp.ApplyStylesheet();
  Html h(tp.WriteHtml());
  ASSERT_TRUE(h.ok());
  // node() covers text and comments as well as elements. XSLT's built-in rules would copy the word
  // "text" out of an unknown root, so a count of 0 shows that they do not get that far.
  EXPECT_EQ(h.Count("/html/body/node()"), 0);
}

// No parameters are passed, so the skip button and the section line checked here come from the
// stylesheet's defaults.
TEST(RunPage, QuestionPageFieldsAndButtons) {
  TTransformProcessor tp;
  TestSummary s;
  Html h(ShowRunState(tp, RunState("step", s, SingleChoicePage())));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.Str("//form/@action"), kCmd + "/testinput");
  EXPECT_EQ(h.Str("//form/@method"), "post");
  // The options keep the fragment's order, without letters.
  EXPECT_EQ(h.Count("//input[@type='radio']"), 2);
  // The name comes from the owner and the value from the answer's id, not from its place: the
  // first option shown has id 1, the second id 0.
  EXPECT_EQ(h.Str("(//input[@type='radio'])[1]/@name"), "ANSW/0");
  EXPECT_EQ(h.Str("(//input[@type='radio'])[1]/@value"), "1");
  EXPECT_EQ(h.Str("(//input[@type='radio'])[2]/@value"), "0");
  EXPECT_EQ(h.Norm("(//input[@type='radio'])[1]/following-sibling::span[1]"), "B");
  // Letters beside the options belong to the report; the run page must show none.
  EXPECT_EQ(h.Count("//*[contains(text(), 'a)')]"), 0);
  // Test markup is copied, with its picture under the test-resource prefix.
  EXPECT_EQ(h.Str("//form//b"), "one");
  // The fragment says just pic1.gif; the prefix is put in front of it when the page is drawn.
  EXPECT_EQ(h.Str("//form//img/@src"), std::string(TestResourcePrefix) + "/pic1.gif");
  EXPECT_EQ(h.Norm("//h2[starts-with(., 'Вопрос')]"), "Вопрос №3");
  // The quotes around the name are added by the page.
  EXPECT_EQ(h.Norm("//div[@class='nb-section']"), "Секция №1: \"S & A\"");
  EXPECT_EQ(h.Str("//input[@name='CMD/NEXT']/@value"), "Ответить");
  EXPECT_EQ(h.Str("//input[@name='CMD/SKIP']/@value"), "Пропустить");
  EXPECT_EQ(h.Str("//input[@name='CMD/NEXT']/@type"), "submit");
  // The caption is the test's name, as text; the title says where the test taker is.
  EXPECT_EQ(h.Norm("//h1[@id='nb-caption']"), "Алгебра & <геометрия>");
  EXPECT_EQ(h.Str("/html/head/title"), "Вопрос №3 — Алгебра & <геометрия>");
}

// Three questions with the indexes 4, 5 and 6 share one page, so a field's name shows which
// question it belongs to. The same questions are drawn again at the end, in step mode and with
// another separator.
TEST(RunPage, InputsOfEveryKind) {
  TTransformProcessor tp;
  Lines qs;
  Add(qs, CustomQuestion(1, 4, "Check",
                         {{Input("check", 4, 0, 1), "x"}, {Input("check", 4, 1, 2), ""}}));
  Add(qs, CustomQuestion(2, 5, "Number", {{Input("number", 5, 0, 1), ""}}));
  Add(qs, FreeQuestion(3, 6,
                       "Fill " + Input("text", 6, 0, 1) + " and " +
                           DropDown(6, 1, 2, {"one", "t&amp;wo", "New  York"}) + "."));
  Html h(ShowRunState(
      tp, RunState("list", TestSummary{}, SectionOut(2, "", SectionSummary(3, 0, 3, 0), qs))));
  // Both boxes carry the question's name alone and differ by value. Fields that are typed or
  // picked add the answer's id, as in ANSW/5/0.
  EXPECT_EQ(h.Count("//input[@type='checkbox'][@name='ANSW/4']"), 2);
  EXPECT_EQ(h.Str("(//input[@type='checkbox'])[2]/@value"), "1");
  EXPECT_EQ(h.Count("//input[@type='text'][@name='ANSW/5/0']"), 1);
  EXPECT_EQ(h.Count("//input[@type='text'][@name='ANSW/6/0']"), 1);
  EXPECT_EQ(h.Str("//select/@name"), "ANSW/6/1");
  EXPECT_NE(h.Str("//select/@style").find("Arial"), std::string::npos);
  // Three values give four options: a blank one comes first, with a single space as its text and
  // value.
  EXPECT_EQ(h.Count("//select/option"), 4);
  EXPECT_EQ(h.Str("//select/option[1]/@value"), " ");
  EXPECT_EQ(h.Str("//select/option[1]"), " ");
  EXPECT_EQ(h.Norm("//select/option[3]"), "t&wo");
  // The value comes back as the text itself, without the line breaks around it.
  EXPECT_EQ(h.Str("//select/option[3]/@value"), "t&wo");
  // The two blanks inside have to survive, so cutting the line breaks off the ends must not
  // collapse the middle. Str is used because Norm would collapse them itself.
  EXPECT_EQ(h.Str("//select/option[4]/@value"), "New  York");
  // The free-format body stays one run of text around its fields.
  EXPECT_EQ(h.Count("//form//text()[contains(., 'Fill')]"), 1);
  // A section without a name has no section line; "list" has no skip button.
  EXPECT_EQ(h.Count("//div[@class='nb-section']"), 0);
  // One next button serves the three questions, since they are sent as one form.
  EXPECT_EQ(h.Count("//input[@name='CMD/NEXT']"), 1);
  EXPECT_EQ(h.Count("//input[@name='CMD/SKIP']"), 0);
  EXPECT_EQ(h.Count("//h2[starts-with(., 'Вопрос')]"), 3);

  // Names for assistive technology: each question a group named by its heading (and text);
  // a choice is named by the label around its row, or by its place when it has no text; a
  // blank of an answer box by the question and the answer's text; a blank in a sentence by
  // the question, its place and the words before it. The first field takes the focus.
  EXPECT_EQ(h.All("//div[@role='group']/@aria-labelledby"),
            (std::vector<std::string>{"qh-4 qt-4", "qh-5 qt-5", "qh-6"}));
  // The id ends in the question's index while the heading shows its number: index 4 is question 1.
  // The free question has no qt part in its group's name.
  EXPECT_EQ(h.Norm("//h2[@id='qh-4']"), "Вопрос №1");
  EXPECT_EQ(h.Norm("//*[@id='qt-5']"), "Number");
  EXPECT_EQ(h.Norm("(//input[@type='checkbox'])[1]/parent::label[@class='nb-option']"), "x");
  EXPECT_EQ(h.Count("(//input[@type='checkbox'])[1]/@aria-label"), 0);
  EXPECT_EQ(h.Str("(//input[@type='checkbox'])[2]/@aria-label"), "Вариант 2");
  EXPECT_EQ(h.Str("//input[@name='ANSW/5/0']/@aria-labelledby"), "qh-5 qt-5");
  // The blanks are counted within their question, and the words quoted are those since the
  // previous field: Fill before the first, and before the second.
  EXPECT_EQ(h.Str("//input[@name='ANSW/6/0']/@aria-label"), "Вопрос №3, пропуск 1: Fill");
  EXPECT_EQ(h.Str("//select/@aria-label"), "Вопрос №3, пропуск 2: and");
  // One focus mark in the whole page; the next line shows that the first check box has it.
  EXPECT_EQ(h.Count("//*[@autofocus]"), 1);
  EXPECT_EQ(h.Count("(//input[@type='checkbox'])[1][@autofocus]"), 1);
  // In the mode "list" Enter in a blank moves on (the host script reads the mark).
  EXPECT_EQ(h.Str("//form/@data-enter"), "next");
  // A number blank carries the separator the player reads numbers with, for the page's
  // check before sending; a text blank has none.
  EXPECT_EQ(h.Str("//input[@name='ANSW/5/0']/@data-decimal"), ".");
  EXPECT_EQ(h.Count("//input[@name='ANSW/6/0']/@data-decimal"), 0);
  // A second processor draws the page with a comma passed: the separator follows the parameter,
  // and step mode has no Enter mark on the form.
  TTransformProcessor comma;
  Html c(ShowRunState(
      comma, RunState("step", TestSummary{}, SectionOut(2, "", SectionSummary(3, 0, 3, 0), qs)),
      {"decimal-separator=,"}));
  EXPECT_EQ(c.Str("//input[@name='ANSW/5/0']/@data-decimal"), ",");
  EXPECT_EQ(c.Count("//form/@data-enter"), 0);
}

// Each case is a time used out of 600 seconds. 75 leaves 525, shown as 00:08:45; 540 leaves
// exactly 60, which already counts as the last minute; 599 leaves 1.
TEST(RunPage, TimeLeftAsTextWithTheWarningInTheLastMinute) {
  for (auto [elapsed, text, warn] :
       {std::tuple{75, "00:08:45", false}, {540, "00:01:00", true}, {599, "00:00:01", true}}) {
    TTransformProcessor tp;
    TestSummary s;
    s.limit = 600;
    s.elapsed = elapsed;
    Html h(ShowRunState(tp, RunState("step", s, SingleChoicePage())));
    EXPECT_EQ(h.Norm("//div[@class='nb-bar']//*[@role='timer']"), text);
    // contains() finds the warning class even when the element carries other classes beside it.
    EXPECT_EQ(h.Count("//*[@role='timer'][contains(@class, 'nb-warn')]"), warn ? 1 : 0) << text;
    // The notices are said from a polite live region that is there from the start.
    EXPECT_EQ(h.Count("//*[@id='time-note'][@aria-live='polite'][@role='status']"), 1);
    EXPECT_EQ(h.Str("//img[@id='timer']/@alt"), "");
  }
}

TEST(RunPage, VerticalAnswerBox) {
  TTransformProcessor tp;
  // The ids follow the order shown, so the values 0 and 1 read further down also prove the order
  // of the answers.
  Lines q = CustomQuestion(
      1, 0, "V", {{Input("single", 0, 0, 1), "A"}, {Input("single", 0, 1, 2), "B"}}, 0, "vertical");
  Html h(ShowRunState(
      tp, RunState("step", TestSummary{}, SectionOut(1, "", SectionSummary(1, 0, 1, 0), q))));
  // The answers side by side, each a label holding its button above its text.
  EXPECT_EQ(h.Count("//div[@class='nb-box nb-vertical']/label[@class='nb-option']"), 2);
  EXPECT_EQ(h.All("//div[@class='nb-box nb-vertical']/label/input/@value"),
            (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(h.Norm("//div[@class='nb-box nb-vertical']"), "A B");
}

TEST(RunPage, QuestionTextStandsAboveTheAnswersWhereverWritten) {
  TTransformProcessor tp;
  // Built by hand because CustomQuestion writes the text before the box, and here it has to come
  // after. QuestionHead leaves the question open, so the last Add closes custom-out and
  // question-out.
  Lines q = QuestionHead(1, 0, 0);
  Add(q, {"<custom-out>", "<answ-box layout=\"horizontal\">", "<item>", Input("single", 0, 0, 1),
          "</item>", "</answ-box>"});
  Add(q, Value("q-text", "Body after the box"));
  Add(q, {"</custom-out>", "</question-out>"});
  Html h(ShowRunState(
      tp, RunState("step", TestSummary{}, SectionOut(1, "", SectionSummary(1, 0, 1, 0), q))));
  // The following axis holds what comes later in the document, so the text is counted just when a
  // radio button stands after it.
  EXPECT_EQ(h.Count("//text()[contains(., 'Body after the box')]"
                    "[following::input[@type='radio']]"),
            1);
}

// Two conditions have to meet for the skip button: a mode other than list and the switch on. The
// next button depends on neither.
TEST(RunPage, SkipButtonFollowsModeAndSkipSetting) {
  struct Case {
    const char* mode;
    const char* skip;
    int skipButtons;
  } cases[] = {{"step", "skipbtn=1", 1},
               {"stepmsg", "skipbtn=1", 1},
               {"list", "skipbtn=1", 0},
               {"step", "skipbtn=0", 0},
               {"stepmsg", "skipbtn=0", 0}};
  for (const Case& c : cases) {
    TTransformProcessor tp;
    Html h(ShowRunState(tp, RunState(c.mode, TestSummary{}, SingleChoicePage()), {c.skip}));
    EXPECT_EQ(h.Count("//input[@name='CMD/SKIP']"), c.skipButtons) << c.mode << " " << c.skip;
    EXPECT_EQ(h.Count("//input[@name='CMD/NEXT']"), 1) << c.mode;
  }
}

TEST(RunPage, MessagePageShowsOnlyOk) {
  TTransformProcessor tp;
  Lines page{"<message-out>", "Well <b>done</b>, <i>next</i> part", "</message-out>"};
  Html h(ShowRunState(tp, RunState("stepmsg", TestSummary{}, page)));
  // A question in this mode can have a skip button, but a message has a single submit button. It
  // keeps the name CMD/NEXT and changes just its caption.
  EXPECT_EQ(h.Count("//input[@type='submit']"), 1);
  EXPECT_EQ(h.Str("//input[@type='submit']/@name"), "CMD/NEXT");
  EXPECT_EQ(h.Str("//input[@type='submit']/@value"), "ОК");
  // The markup inside the message is copied as elements and not shown as text.
  EXPECT_EQ(h.Str("//form//b"), "done");
  EXPECT_EQ(h.Count("//form//i"), 1);
}

TEST(RunPage, TopBarItemsAndSeparators) {
  struct Case {
    std::vector<std::string> params;
    // In seconds. With the default 75 used, 600 leaves the 00:08:45 seen in the expected texts.
    int limit;
    const char* bar;
    bool timer;
  } cases[] = {
      {Only({"run-question-info", "run-section-info", "run-rating-info", "run-time-left"}), 600,
       "пройдено вопросов: 2 из 5 | пройдено секций: 0 из 1 | набрано баллов: 4 из 10 | "
       "времени осталось: 00:08:45",
       true},
      {Only({"run-rating-info", "run-time-left"}), 600,
       "набрано баллов: 4 из 10 | времени осталось: 00:08:45", true},
      {Only({"run-time-left"}), 600, "времени осталось: 00:08:45", true},
      // Without a time limit there is no time left and no timer.
      {Only({"run-rating-info", "run-time-left"}), 0, "набрано баллов: 4 из 10", false},
      {Only({"run-question-info"}), 600, "пройдено вопросов: 2 из 5", false},
      {Only({}), 600, "", false},
  };
  for (const Case& c : cases) {
    TTransformProcessor tp;
    TestSummary s;
    s.limit = c.limit;
    Html h(ShowRunState(tp, RunState("step", s, SingleChoicePage()), c.params));
    // Compares the bar's entire text, which also proves that a separator stands just between two
    // shown items and not before the first or after the last.
    EXPECT_EQ(h.Norm("//div[@class='nb-bar']"), c.bar);
    EXPECT_EQ(h.Count("//img[@id='timer']"), c.timer ? 1 : 0) << c.bar;
    // The picture is examined just where one is expected; in the other cases the count above has
    // shown that there is none.
    if (c.timer) {
      EXPECT_EQ(h.Str("//img[@id='timer']/@src"), std::string(SystemResourcePrefix) + "/timer.gif");
      EXPECT_EQ(h.Str("//img[@id='timer']/@align"), "middle");
      EXPECT_EQ(h.Count("//div[@class='nb-bar']//img[@id='timer']"), 1);
    }
  }
}

TEST(RunPage, SectionLineFollowsItsParameter) {
  TTransformProcessor tp;
  Html off(ShowRunState(tp, RunState("step", TestSummary{}, SingleChoicePage()),
                        {"run-section-name=0"}));
  EXPECT_EQ(off.Count("//div[@class='nb-section']"), 0);
  // The same processor draws this page too. Its document is loaded anew and it passes its own
  // value, so the 0 from the first page must not carry over.
  Html on(ShowRunState(tp, RunState("step", TestSummary{}, SingleChoicePage()),
                       {"run-section-name=1"}));
  EXPECT_EQ(on.Count("//div[@class='nb-section']"), 1);
}

// One stop page: reason, params, limit and mark go in, the rest is what should be seen. An empty
// mark means the document has no mark element.
struct StopCase {
  const char* reason;
  const char* caption;
  std::vector<std::string> params;
  int limit;
  std::string mark;
  std::vector<std::string> rows;  // label and value of each line shown
  bool reportButton, saveButton;
};

// The cases set switches against data. end-mark on without a mark gives no line, and a mark with
// end-mark off gives none either. A limit of 0 shortens the time line to the time spent, while
// 5400 seconds add "из 01:30:00". The last case has no rows at all and still offers the save link.
TEST(StopPage, CaptionLinesAndButtons) {
  std::vector<StopCase> cases = {
      {"time-out",
       "Время истекло",
       Only({"end-question-info", "end-section-info", "end-rating-info", "end-time-info",
             "end-mark", "report-view-allow", "save-result-required"}),
       5400,
       "хорошо",
       {"Пройдено вопросов: 2 из 5", "Пройдено секций: 0 из 1", "Набрано баллов: 4 из 10",
        "Затрачено времени: 00:01:15 из 01:30:00", "Оценка: хорошо"},
       true,
       true},
      {"test-end",
       "Тест завершен",
       Only({"end-time-info", "end-mark"}),
       0,
       "",
       {"Затрачено времени: 00:01:15"},
       false,
       false},
      {"test-end",
       "Тест завершен",
       Only({"end-rating-info", "report-view-allow"}),
       0,
       "5",
       {"Набрано баллов: 4 из 10"},
       true,
       false},
      {"test-end", "Тест завершен", Only({"save-result-required"}), 0, "", {}, false, true},
  };
  for (const StopCase& c : cases) {
    TTransformProcessor tp;
    TestSummary s;
    s.limit = c.limit;
    s.mark = c.mark;
    Html h(ShowRunState(tp, RunState("step", s, Stop(c.reason)), c.params));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.Norm("//h1[@id='nb-caption']"), c.caption);
    // The complete list is compared, so an extra line fails the test just as a missing one does.
    EXPECT_EQ(Rows(h), c.rows) << c.caption;
    // The report button is the one thing on a stop page that needs a form, so the number of forms
    // is the number of such buttons.
    EXPECT_EQ(h.Count("//form"), c.reportButton ? 1 : 0);
    if (c.reportButton) {
      EXPECT_EQ(h.Str("//form/@action"), kCmd + "/lastreport");
      // A form without a method is sent with GET, and a submit button without a name adds no field
      // to the request.
      EXPECT_EQ(h.Count("//form/@method"), 0);
      EXPECT_EQ(h.Str("//form//input[@type='submit']/@id"), "Submit1");
      EXPECT_EQ(h.Count("//form//input[@type='submit']/@name"), 0);
      EXPECT_EQ(h.Str("//form//input[@type='submit']/@value"), "Протокол тестирования");
    }
    // Address and caption have to match on the same link.
    EXPECT_EQ(
        h.Count("//a[@href='" + kCmd + "/saveresults'][normalize-space(.)='сохранить результаты']"),
        c.saveButton ? 1 : 0);
    if (c.saveButton) {
      EXPECT_EQ(h.Count("//div[@class='nb-bar']//a"), 1);
    }
    // A stop page has no run form and no timer.
    EXPECT_EQ(h.Count("//input[@name='CMD/NEXT']"), 0);
    EXPECT_EQ(h.Count("//img[@id='timer']"), 0);
  }
}

// The report of two sections: a single choice of 28 options (the 28th chosen and
// right), a check question with options 52 and 702, a text question and a free
// drop-down.
Lines TwoSectionReport(const std::string& mark) {
  // Option n gets the id n - 1. The given answer and the right mark are both set at n = 28 alone;
  // for the others an empty input means not chosen, and "0" means not right.
  std::vector<Answer> many;
  for (int n = 1; n <= 28; ++n)
    many.push_back({Output("single", 0, n - 1, n, n == 28 ? "1" : "", n == 28 ? "1" : "0"), ""});
  Lines s1 = CustomQuestion(1, 0, "Many", many, 100);
  // The numbers are set by hand to reach far into the letter scheme without hundreds of options.
  // 52 is chosen but not right, 702 is chosen and right, 703 is right but not chosen.
  Add(s1, CustomQuestion(2, 1, "Two",
                         {{Output("check", 1, 0, 52, "1", "0", 0), "fifty-two"},
                          {Output("check", 1, 1, 702, "1", "1", 1), "last"},
                          {Output("check", 1, 2, 703, "", "1", 1), "beyond"}},
                         50));
  Lines s2 = CustomQuestion(1, 2, "Type", {{Output("text", 2, 0, 1, "a&lt;b", "a*"), ""}}, 0);
  // The second list has nothing picked, and the report still has to account for it.
  Add(s2, FreeQuestion(2, 3,
                       "Pick " + Output("box", 3, 0, 1, "one", "one") + " and " +
                           Output("box", 3, 1, 2, "", "t&amp;wo"),
                       0));
  // The mark passed in goes into both sections; when it is empty, neither summary has a mark
  // element. The second section has no name.
  Lines l = SectionOut(1, "First", SectionSummary(2, 2, 3, 2, mark), s1);
  Add(l, SectionOut(2, "", SectionSummary(2, 2, 2, 0, mark), s2));
  return l;
}

TEST(ReportPage, QuestionsLettersAndAnswers) {
  TTransformProcessor tp;
  TestSummary s;
  Html h(ShowReport(tp, Results("test-end", s, TwoSectionReport(""))));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.Norm("//h1[@id='nb-caption']"), "Протокол тестирования");
  // Letters beside the options, with the marked ones.
  auto letters = h.All("//span[@class='nb-choice']/span[1]");
  // 28 options of the first question and 3 of the second. This is an ASSERT because the lines
  // below index into the list.
  ASSERT_EQ(letters.size(), 31u);
  // Numbers 1 to 26 take one letter. From 27 on there are two, and they fit n - 1 divided by 26:
  // 28 gives 27, which is 1 and remainder 1, so ab; 52 gives 1 and 25, so az; 702 gives 26 and 25,
  // so zz.
  EXPECT_EQ(letters[0], "a)");
  EXPECT_EQ(letters[25], "z)");
  EXPECT_EQ(letters[26], "aa)");
  EXPECT_EQ(letters[27], "ab)");
  EXPECT_EQ(letters[28], "az)");
  EXPECT_EQ(letters[29], "zz)");
  EXPECT_EQ(letters[30], "a)");  // 703: the first letter falls outside the alphabet
  // The chosen options are 28, 52 and 702. The unchosen ones are the 27 before number 28, and 703,
  // which makes 28 again.
  EXPECT_EQ(h.Count("//img[@src='select_gif']"), 3);
  EXPECT_EQ(h.Count("//img[@src='index_gif']"), 28);
  // Typed and chosen values between the brackets.
  EXPECT_EQ(h.Count("//img[@src='enterL_gif']"), 3);
  // One typed answer and two lists make three pairs of brackets, the empty list included.
  EXPECT_EQ(h.Count("//img[@src='enterP_gif']"), 3);
  EXPECT_EQ(h.Norm("(//span[@class='nb-value'])[1]"), "a<b");
  // Markers: right, partly right, wrong, wrong.
  EXPECT_EQ(h.All("//img[contains(@src, 'marker_gif')]/@src"),
            (std::vector<std::string>{"gmarker_gif", "ymarker_gif", "rmarker_gif", "rmarker_gif"}));
  // ... which say so in words as well.
  EXPECT_EQ(h.All("//img[contains(@src, 'marker_gif')]/@alt"),
            (std::vector<std::string>{"Верно", "Частично верно", "Неверно", "Неверно"}));
  EXPECT_EQ(h.Count("//img[@src='select_gif'][@alt='отмечен']"), 3);
  EXPECT_EQ(h.Count("//img[@src='index_gif'][@alt='не отмечен']"), 28);
  EXPECT_EQ(h.All("//h3[starts-with(., 'Вопрос')]"),
            (std::vector<std::string>{"Вопрос №1", "Вопрос №2", "Вопрос №1", "Вопрос №2"}));
  EXPECT_EQ(h.Count("//hr"), 8);
  // Given and right answers.
  auto given = h.All("//div[starts-with(normalize-space(.), 'Дан ответ:')]");
  ASSERT_EQ(given.size(), 4u);
  EXPECT_EQ(given[0], "Дан ответ: ab");
  // Chosen options are listed in page order, whether right or not; 703 was not chosen and is
  // missing.
  EXPECT_EQ(given[1], "Дан ответ: az, zz");
  EXPECT_EQ(given[2], "Дан ответ: a<b");
  // The empty list keeps its place, so the separator stands with nothing after it. All returns the
  // text untrimmed, which makes that last blank visible.
  EXPECT_EQ(given[3], "Дан ответ: one, ");
  auto right = h.All("//div[starts-with(normalize-space(.), 'Правильный ответ:')]");
  ASSERT_EQ(right.size(), 4u);
  EXPECT_EQ(right[0], "Правильный ответ: ab");
  // 52 has right set to 0 and drops out. 703 has it set to 1 and appears under the one letter it
  // gets.
  EXPECT_EQ(right[1], "Правильный ответ: zz, a");
  EXPECT_EQ(right[2], "Правильный ответ: a*");
  // The right value of the second list is shown although nothing was picked there, with its
  // ampersand unescaped.
  EXPECT_EQ(right[3], "Правильный ответ: one, t&wo");
}

TEST(ReportPage, AnswerLinesFollowTheirParameters) {
  TTransformProcessor tp;
  Lines doc = Results("test-end", TestSummary{}, TwoSectionReport(""));
  // With each switch off, the two answer lines and the markers must all be gone.
  Html h(ShowReport(tp, doc, Only({})));
  EXPECT_EQ(h.Count("//div[starts-with(normalize-space(.), 'Дан ответ:')]"), 0);
  EXPECT_EQ(h.Count("//div[starts-with(normalize-space(.), 'Правильный ответ:')]"), 0);
  EXPECT_EQ(h.Count("//img[contains(@src, 'marker_gif')]"), 0);
  // Answers without a right attribute give no right-answer line.
  Lines q = CustomQuestion(1, 0, "Q", {{Output("single", 0, 0, 1, "1"), "x"}}, 100);
  Html bare(ShowReport(
      tp, Results("test-end", TestSummary{}, SectionOut(1, "", SectionSummary(1, 1, 1, 1), q)),
      {"rep-right-answer=1", "rep-user-answer=1"}));
  EXPECT_EQ(bare.Count("//div[starts-with(normalize-space(.), 'Дан ответ:')]"), 1);
  EXPECT_EQ(bare.Count("//div[starts-with(normalize-space(.), 'Правильный ответ:')]"), 0);
}

std::vector<std::string> Headings(const Html& h) {
  // The part number is in the heading's text, so comparing these strings checks the numbering as
  // well.
  return h.All("//h2[@class='nb-heading']");
}

TEST(ReportPage, SummaryAndSectionParts) {
  // params, mark and twoSections make the input; the rest is expected. summaryRows lists the rows
  // of the summary part alone, without those of the section part.
  struct Case {
    std::vector<std::string> params;
    std::string mark;
    bool twoSections;
    std::vector<std::string> headings;
    std::vector<std::string> summaryRows;
    int sectionLines;
  } cases[] = {
      // Every summary line, in the report's order (time before points).
      {Only({"rep-question-info", "rep-section-info", "rep-rating-info", "rep-time-info",
             "rep-mark", "rep-insect-question-info"}),
       "отлично",
       true,
       {"1. Результаты тестирования", "2. Результаты тестирования по секциям",
        "3. Протокол тестирования"},
       {"Пройдено вопросов: 2 из 5", "Пройдено Секций: 0 из 1", "Затрачено времени: 00:01:15",
        "Набрано баллов: 4 из 10", "Оценка: отлично"},
       2},
      // No summary lines and no mark: the protocol is part 1, or 2 after the sections.
      {Only({}), "", false, {"1. Протокол тестирования"}, {}, 0},
      {Only({"rep-insect-rating-info"}),
       "",
       true,
       {"1. Результаты тестирования по секциям", "2. Протокол тестирования"},
       {},
       2},
      // The mark line alone makes a summary part, only when there is a mark.
      {Only({"rep-mark"}),
       "5",
       false,
       {"1. Результаты тестирования", "2. Протокол тестирования"},
       {"Оценка: 5"},
       0},
      {Only({"rep-mark"}), "", false, {"1. Протокол тестирования"}, {}, 0},
      // One section: no section part whatever the parameters say.
      {Only({"rep-insect-question-info", "rep-insect-rating-info", "rep-insect-mark"}),
       "5",
       false,
       {"1. Протокол тестирования"},
       {},
       0},
      // Section marks count only when the test has one.
      {Only({"rep-insect-mark"}), "", true, {"1. Протокол тестирования"}, {}, 0},
  };
  for (const Case& c : cases) {
    TTransformProcessor tp;
    TestSummary s;
    s.mark = c.mark;
    // Two sections are the starting point; a case with twoSections false replaces them by one
    // section with a single question answered right.
    Lines sections = TwoSectionReport(c.mark);
    if (!c.twoSections) {
      Lines q = CustomQuestion(1, 0, "Q", {{Output("single", 0, 0, 1, "1", "1"), "x"}}, 100);
      sections = SectionOut(1, "Only", SectionSummary(1, 1, 1, 1, c.mark), q);
    }
    Html h(ShowReport(tp, Results("test-end", s, sections), c.params));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(Headings(h), c.headings) << c.headings.size();
    // The summary rows come first and the section rows after them, so the list is cut to the
    // expected length. min keeps the cut inside the list when too few rows come out, and the
    // comparison then fails without reading past the end. Where no summary rows are expected the
    // cut is empty, and the headings show that the part is absent.
    std::vector<std::string> rows = Rows(h);
    std::vector<std::string> summaryRows(
        rows.begin(), rows.begin() + std::min(rows.size(), c.summaryRows.size()));
    EXPECT_EQ(summaryRows, c.summaryRows);
    EXPECT_EQ(h.Count("//h3[starts-with(., 'Секция №')]"), c.sectionLines);
  }
}

TEST(ReportPage, SectionLines) {
  // The summary switches are off, so Rows returns section rows alone: questions, points and mark
  // for each section. The test's own mark, "3", must not appear among them.
  TTransformProcessor tp;
  Html h(
      ShowReport(tp, Results("time-out", TestSummary{.mark = "3"}, TwoSectionReport("хор")),
                 Only({"rep-insect-question-info", "rep-insect-rating-info", "rep-insect-mark"})));
  // A section without a name keeps its line here with empty quotes, while the run page leaves the
  // line out.
  EXPECT_EQ(h.All("//h3[starts-with(., 'Секция №')]"),
            (std::vector<std::string>{"Секция №1. \"First\"", "Секция №2. \"\""}));
  EXPECT_EQ(Rows(h), (std::vector<std::string>{
                         "Пройдено вопросов: 2 из 2", "Набрано баллов: 2 из 3", "Оценка: хор",
                         "Пройдено вопросов: 2 из 2", "Набрано баллов: 0 из 2", "Оценка: хор"}));
}

TEST(ReportPage, SaveButtonFollowsItsParameter) {
  TTransformProcessor tp;
  // Both pages are drawn from this one document, so the parameter is the sole difference between
  // them.
  Lines doc = Results("test-end", TestSummary{}, TwoSectionReport(""));
  Html without(ShowReport(tp, doc, {"save-result-required=0"}));
  EXPECT_EQ(without.Count("//a[@href='" + kCmd + "/saveresults']"), 0);
  Html with(ShowReport(tp, doc, {"save-result-required=1"}));
  EXPECT_EQ(with.Count("//div[@class='nb-bar']/a[@href='" + kCmd + "/saveresults']"), 1);
  // A text button with the picture's caption.
  EXPECT_EQ(with.Norm("//a[@href='" + kCmd + "/saveresults']"), "сохранить результаты");
}

// Nothing passed: every page follows the stylesheet's own defaults.
TEST(Parameters, DefaultsWhenNoneWasPassed) {
  {
    // Run page: the four bar items, the section line and the skip button are on by default. The
    // limit is needed for the time item and the timer to appear.
    TTransformProcessor tp;
    TestSummary s;
    s.limit = 600;
    Html h(ShowRunState(tp, RunState("step", s, SingleChoicePage())));
    EXPECT_EQ(h.Norm("//div[@class='nb-bar']"),
              "пройдено вопросов: 2 из 5 | пройдено секций: 0 из 1 | набрано баллов: 4 из 10 | "
              "времени осталось: 00:08:45");
    EXPECT_EQ(h.Count("//img[@id='timer']"), 1);
    EXPECT_EQ(h.Count("//div[@class='nb-section']"), 1);
    EXPECT_EQ(h.Count("//input[@name='CMD/SKIP']"), 1);
  }
  {
    // Stop page: the five lines and the report button are on by default, the save link is off.
    // Limit and mark are set because the time limit and the mark line need them.
    TTransformProcessor tp;
    TestSummary s;
    s.limit = 5400;
    s.mark = "5";
    Html h(ShowRunState(tp, RunState("step", s, Stop("test-end"))));
    EXPECT_EQ(Rows(h),
              (std::vector<std::string>{"Пройдено вопросов: 2 из 5", "Пройдено секций: 0 из 1",
                                        "Набрано баллов: 4 из 10",
                                        "Затрачено времени: 00:01:15 из 01:30:00", "Оценка: 5"}));
    EXPECT_EQ(h.Count("//form[@action='" + kCmd + "/lastreport']"), 1);
    EXPECT_EQ(h.Count("//a[@href='" + kCmd + "/saveresults']"), 0);
  }
  {
    // Report: of the test's summary lines the mark alone is on by default, while the section
    // lines, the answer lines and the markers are on. The marks differ, "5" for the test and "4"
    // for the sections, so the rows show where each came from.
    TTransformProcessor tp;
    TestSummary s;
    s.mark = "5";
    tp.LoadPage(Text(Results("test-end", s, TwoSectionReport("4"))));
    tp.Transform();
    Html h(tp.WriteHtml());
    EXPECT_EQ(Headings(h), (std::vector<std::string>{"1. Результаты тестирования",
                                                     "2. Результаты тестирования по секциям",
                                                     "3. Протокол тестирования"}));
    EXPECT_EQ(Rows(h),
              (std::vector<std::string>{
                  "Оценка: 5", "Пройдено вопросов: 2 из 2", "Набрано баллов: 2 из 3", "Оценка: 4",
                  "Пройдено вопросов: 2 из 2", "Набрано баллов: 0 из 2", "Оценка: 4"}));
    // Two sections of two questions make four of each answer line and four markers.
    EXPECT_EQ(h.Count("//div[starts-with(normalize-space(.), 'Дан ответ:')]"), 4);
    EXPECT_EQ(h.Count("//div[starts-with(normalize-space(.), 'Правильный ответ:')]"), 4);
    EXPECT_EQ(h.Count("//img[contains(@src, 'marker_gif')]"), 4);
    EXPECT_EQ(h.Count("//a[@href='" + kCmd + "/saveresults']"), 0);
  }
}

// A parameter is on when its value equals the number 1.
TEST(Parameters, OnWhenTheValueIsTheNumberOne) {
  // The value is read as a number before it is compared, so blanks around it, a leading zero or a
  // zero after the point make no difference. An empty string or a word such as "yes" reads as NaN,
  // which equals nothing, so the switch is off.
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {" 1 ", true}, {"1.0", true}, {"01", true},   {"0", false},
               {"", false}, {"2", false},  {"-1", false}, {"yes", false}, {"true", false}};
  for (const Case& c : cases) {
    TTransformProcessor tp;
    // The other three bar items are switched off, so the bar's text is either this one item or
    // empty.
    Html h(ShowRunState(tp, RunState("step", TestSummary{}, SingleChoicePage()),
                        {std::string("run-question-info=") + c.value, "run-section-info=0",
                         "run-rating-info=0", "run-time-left=0"}));
    EXPECT_EQ(h.Norm("//div[@class='nb-bar']"), c.on ? "пройдено вопросов: 2 из 5" : "")
        << "[" << c.value << "]";
  }
}

// A frame's caption cell without a caption still holds a non-breaking space: a run page of
// a test without a name, a stop page without a stop reason.
TEST(PanelFrame, EmptyCaptionHoldsANonBreakingSpace) {
  struct Case {
    const char* name;
    Lines page;
  } cases[] = {
      {"run page", RunState("step", TestSummary{}, SingleChoicePage())},
      {"stop page", RunState("step", TestSummary{}, {"<test-stop>", "</test-stop>"})},
  };
  for (const Case& c : cases) {
    TTransformProcessor tp;
    // Loaded directly and not through ShowRunState, which would set a test name and so give the
    // page a caption.
    tp.LoadPage(Utf16(Text(c.page)));
    tp.Transform({});
    Html h(tp.WriteHtml());
    // Str and not Norm: Norm turns a non-breaking space into a blank and trims it, which would
    // make this look like an empty cell.
    EXPECT_EQ(h.Str("//h1[@id='nb-caption']"), "\xC2\xA0") << c.name;
  }
}

// The page document serialised, to see that a transformation left it as it found it.
std::string Dump(xmlDocPtr doc) {
  // xmlDocDumpMemory allocates the buffer and leaves it to the caller, so it is copied by its
  // length and then released with xmlFree.
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &mem, &size);
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return out;
}

TEST(ReportPage, DrawnInGroupsIsTheWholePage) {
  // Three sections, the last of pictures and of both question forms, questions numbered
  // anew in each section.
  Lines third;
  // Odd i gives a free question; 0, 2 and 4 give custom ones with a picture, rated 0, 50 and 100
  // percent. The indexes 4 to 8 carry on from the four questions before, so they stay unique in
  // the document while the numbers begin at 1 again.
  for (int i = 0; i < 5; ++i)
    Add(third,
        i % 2 ? FreeQuestion(i + 1, 4 + i, "Fill " + Output("text", 4 + i, 0, 1, "x", "x"), 100)
              : CustomQuestion(i + 1, 4 + i, "Pic <img src=\"p" + std::to_string(i) + ".gif\"/>",
                               {{Output("single", 4 + i, 0, 1, "1", "1"), "yes"},
                                {Output("single", 4 + i, 1, 2, "", "0"), "no"}},
                               i * 25));
  Lines sections = TwoSectionReport("хорошо");
  Add(sections, SectionOut(3, "Third", SectionSummary(5, 5, 5, 3, "хорошо"), third));
  const std::string text = Text(Results("time-out", TestSummary{}, sections));
  const std::vector<std::string> params =
      Only({"rep-question-info", "rep-section-info", "rep-rating-info", "rep-time-info",
            "rep-insect-question-info", "rep-insect-rating-info", "rep-right-answer",
            "rep-user-answer", "question-right-marker", "save-result-required"});

  // The reference: one ordinary transformation with the same text and parameters, which the
  // grouped output has to equal byte for byte.
  TTransformProcessor whole;
  whole.LoadPage(text);
  whole.Transform(params);
  ASSERT_TRUE(Html(whole.WriteHtml()).ok());
  // The document has 9 questions. Sizes 2, 3 and 4 make several groups, 8 leaves one question
  // over, 9 takes them exactly and 100 is more than there are.
  for (size_t group : {2u, 3u, 4u, 8u, 9u, 100u}) {
    TTransformProcessor tp;
    int told = 0;
    tp.OnTransformed = [&told](xmlDocPtr) { ++told; };
    tp.LoadPage(text);
    tp.Transform(params);  // the parameters, kept for the next application
    // Calls made during the first Transform must not count, so the counter starts again here.
    told = 0;
    // Loaded again so that the grouped run starts from a fresh page.
    tp.LoadPage(text);
    tp.TransformInGroups("section-out", "question-out", group);
    EXPECT_EQ(tp.WriteHtml(), whole.WriteHtml()) << group;
    // The page document must end up as an ordinary transformation leaves it, with no question
    // missing or moved.
    EXPECT_EQ(Dump(tp.PageDocument()), Dump(whole.PageDocument())) << group;
    // One page is reported once, whatever the number of groups it was drawn in.
    EXPECT_EQ(told, 1) << group;
  }
}

// Pages whose blocks are not each their element's alone come out as a whole
// transformation draws them.
TEST(ReportPage, GroupsFallBackForBlocksThatDependOnEachOther) {
  // A small stylesheet made for this test. Its q template uses nothing but the element's own
  // attribute n; each case adds its own template for the root.
  const std::string head =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"html\" indent=\"no\"/>"
      "<xsl:template match=\"q\"><b><xsl:value-of select=\"@n\"/></b></xsl:template>";
  // If a group were drawn from a page holding its own q elements alone, just the first case would
  // come out right. In the others position() would start again at 1, the wrapper w would appear
  // once per group, the count would miss the other groups, and following::q[1] would find nothing
  // at a group's end.
  struct Case {
    const char* name;
    const char* root;  // the template of "/"
  } cases[] = {
      {"independent", "<p><xsl:apply-templates select=\"r/s/q\"/></p>"},
      {"numbered",
       "<p><xsl:for-each select=\"r/s/q\"><i><xsl:value-of select=\"position()\"/>"
       "</i></xsl:for-each></p>"},
      {"wrapped when any",
       "<p><xsl:if test=\"r/s/q\"><w><xsl:apply-templates "
       "select=\"r/s/q\"/></w></xsl:if></p>"},
      {"counted",
       "<p><xsl:apply-templates select=\"r/s/q\"/><xsl:value-of "
       "select=\"count(//q)\"/></p>"},
      {"next one",
       "<p><xsl:for-each select=\"r/s/q\"><xsl:value-of select=\"@n\"/>"
       "<xsl:value-of select=\"following::q[1]/@n\"/></xsl:for-each></p>"},
  };
  // Seven q elements in two s elements, with a t between them after the fourth. In groups of two,
  // the last group has a single q.
  std::string doc = "<r><s>";
  for (int i = 1; i <= 7; ++i)
    doc += "<q n=\"" + std::to_string(i) + "\"/>" + (i == 4 ? "</s><t/><s>" : "\n");
  doc += "</s></r>";
  for (const Case& c : cases) {
    const std::string sheet =
        head + "<xsl:template match=\"/\">" + c.root + "</xsl:template></xsl:stylesheet>";
    // Both processors get the same stylesheet and document, so a difference can come from the
    // grouping alone.
    TTransformProcessor whole(sheet), grouped(sheet);
    whole.LoadPage(doc);
    whole.Transform();
    grouped.LoadPage(doc);
    grouped.TransformInGroups("s", "q", 2);
    EXPECT_EQ(grouped.WriteHtml(), whole.WriteHtml()) << c.name;
    EXPECT_EQ(Dump(grouped.PageDocument()), Dump(whole.PageDocument())) << c.name;
  }
}

}  // namespace
