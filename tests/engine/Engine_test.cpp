// Whole runs of a small test through the three modes, compared with the documents the
// stylesheet and the results file read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/TestDoc.h"
#include "util/Clock.h"
#include "util/Random.h"

namespace nimbrel {
namespace {

// LF-separated expected text in the document's CR LF form.
std::string Crlf(const std::string& text) {
  // A CR is put in front of each LF, so the expected texts must hold bare LFs; a CR LF already in
  // them would come out with two CRs.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Holds four questions, two sections and two messages. Whichever question the second section draws
// is worth 2 points, so each run has 3 questions and a maximum of 4, the numbers in the expected
// summaries.
class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRandomSource(std::make_unique<TSeededRandom>(3));
    // The fixed time is what TestSummary expects as the beginning: 3 February 2024, 09:05:07.
    SetClockForTests([] { return EncodeDateTime({2024, 2, 3, 9, 5, 7}); });
    // Section "Basics" draws questions 0 and 1; the unnamed second section draws 2 when the
    // first went well and 3 when it went half well.
    AddQuestion(0, "Capital of <b>France</b>?", {{"Paris", 1, ""}, {"Rome", 0, ""}});
    // Kind 0 is written out as type single, 1 as check and 2 as text; only this text question is
    // given its right answer in words.
    AddQuestion(2, "Colour of grass", {{"", 1, "green"}});
    AddQuestion(0, "Good follow-up", {{"A &amp; B", 2, ""}, {"C", 0, ""}});
    AddQuestion(1, "Middle follow-up", {{"X", 1, ""}, {"Y", 1, ""}});
    TSection* basics = doc.AddSection(-1);
    basics->Name = "Basics";
    basics->Allout.Add(0);
    basics->Allout.Add(1);
    // Keeps the list order, so question 0 comes out as number 1 and question 1 as number 2.
    basics->AlloutRandom = false;
    TSection* next = doc.AddSection(-1);
    // With one question in each list, the level reached in Basics alone decides what the step
    // modes show next.
    next->Goodout.Add(2);
    next->Midlout.Add(3);
    TTestMessage* right = doc.AddMessage(-1);
    right->TargetKind = tkQuestion;
    right->Ids.Add(0);
    right->Levels.Add(rlGood);
    right->Text = "<b>Right!</b>";
    // No ids and no levels are set here, and in the message mode it appears after both sections.
    TTestMessage* done = doc.AddMessage(-1);
    done->TargetKind = tkSection;
    done->Text = "Section done";
  }
  void TearDown() override {
    SetRandomSource(nullptr);
    SetClockForTests({});
  }

  struct TAnswerValues {
    const char* text;
    int32_t rating;
    const char* right;
  };
  // Body and answer texts go in as markup, which is why the ampersand is already escaped and the
  // bold tags reach the output unchanged.
  void AddQuestion(int32_t kind, const std::string& body, std::vector<TAnswerValues> answers) {
    TQuestion* q = doc.AddQuestion(kind, -1);
    q->Content.AddText(body);
    for (const TAnswerValues& a : answers) {
      TAnswer& answer = q->NewAnswer();
      answer.Text = a.text;
      answer.Rating = a.rating;
      // An empty string leaves the right value unset; the report then gives 1 for the choices that
      // carry points and 0 for Rome, which carries none.
      if (*a.right) answer.SetRight(a.right);
    }
  }
  // The question is given by its id attribute, not by its number on the page: in list mode the
  // question numbered 3 is answered as "2".
  void Give(const char* question, const char* answer, const char* value) {
    doc.BufferAnswer(question, answer, value);
  }
  std::string Text() const { return doc.Output.Text(); }

  TTestDoc doc;
};

// Expected text, built from the parts every document repeats.
std::string V(const std::string& name, const std::string& value) {
  return "<" + name + ">\n" + value + "\n</" + name + ">\n";
}
// Writes no leading zeros, so dates and times use the text form above.
std::string V(const std::string& name, int value) {
  return V(name, std::to_string(value));
}
std::string Rating(int max, int current, int percent) {
  return "<rating>\n" + V("max", max) + V("current", current) + V("in-percent", percent) +
         "</rating>\n";
}
std::string Duration(const std::string& name, const char* h, const char* m, const char* s) {
  return "<" + name + ">\n" + V("hour", h) + V("min", m) + V("sec", s) + "</" + name + ">\n";
}
// Without a time limit only the time passed is written; it stays at zero because the runs that use
// this do not call Tick.
const std::string kNoLimit = Duration("pass", "00", "00", "00");
std::string TestSummary(int sectionsAnswered, int count, int answered, const std::string& time,
                        int max, int current, int percent) {
  return "<summary>\n<begin>\n<date>\n" + V("day", "03") + V("month", "02") + V("year", "2024") +
         "</date>\n<time>\n" + V("hour", "09") + V("min", "05") + V("sec", "07") +
         "</time>\n</begin>\n<sections>\n" + V("count", 2) + V("answered", sectionsAnswered) +
         "</sections>\n<questions>\n" + V("count", count) + V("answered", answered) +
         "</questions>\n<test-time>\n" + time + "</test-time>\n" + Rating(max, current, percent) +
         "</summary>\n";
}
// Leaves section-out open for the questions that follow. The id is the section's index, one below
// its number, and an unnamed section has no section-name element at all.
std::string SectionHead(int number, const std::string& name, int count, int answered, int max,
                        int current, int percent) {
  return "<section-out number=\"" + std::to_string(number) + "\" id=\"" +
         std::to_string(number - 1) + "\" >\n" + (name.empty() ? "" : V("section-name", name)) +
         "<summary>\n<questions>\n" + V("count", count) + V("answered", answered) +
         "</questions>\n" + Rating(max, current, percent) + "</summary>\n";
}
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-16\" ?>\n";

// Question 0 before it is answered, the same on the step page and the list page.
const std::string kCapitalForRun = R"(<question-out number="1" id="0">
<summary>
<rating>
<max>
1
</max>
<current>
0
</current>
<in-percent>
0
</in-percent>
</rating>
</summary>
<custom-out>
<q-text>
Capital of <b>France</b>?
</q-text>
<answ-box layout="horizontal">
<item>
<answ-input type="single" owner-id="0" id="0" number="1"/>
<answ-text>
Paris
</answ-text>
</item>
<item>
<answ-input type="single" owner-id="0" id="1" number="2"/>
<answ-text>
Rome
</answ-text>
</item>
</answ-box>
</custom-out>
</question-out>
)";

TEST_F(EngineRun, StepPassesTheLevelOnAndReports) {
  doc.Start(rmStep, -1);
  EXPECT_EQ(Text(),
            Crlf(kHead + "<test-out mode=\"step\">\n" + TestSummary(0, 3, 0, kNoLimit, 4, 0, 0) +
                 SectionHead(1, "Basics", 2, 0, 2, 0, 0) + kCapitalForRun +
                 "</section-out>\n</test-out>\n"));
  Give("0", "0", "1");  // Paris
  doc.Answer();
  EXPECT_NE(Text().find("<question-out number=\"2\" id=\"1\">"), std::string::npos);
  const std::string second = Text();
  doc.Skip();  // the only unanswered question of the section comes again
  EXPECT_EQ(Text(), second);
  // A wrong answer still completes the question, so Basics ends with 1 point of 2, or 50 percent.
  Give("1", "0", "red");
  doc.Answer();  // one of two: the next section is drawn at level middle
  EXPECT_EQ(doc.Sections.Items(1)->Level, rlMiddle);
  EXPECT_NE(Text().find(Crlf("</summary>\n<section-out number=\"2\" id=\"1\" >\n<summary>\n")),
            std::string::npos);
  EXPECT_NE(Text().find("<question-out number=\"3\" id=\"3\">"), std::string::npos);
  // One of the two boxes earns 1 of 2 points and is enough to count the question as answered; with
  // Paris that makes 2 of 4, or 50 percent.
  Give("3", "0", "1");  // X only
  doc.Answer();
  // The last answer ends the test by itself: the page keeps the summary and has test-stop in place
  // of a section.
  EXPECT_EQ(Text(),
            Crlf(kHead + "<test-out mode=\"step\">\n" + TestSummary(2, 3, 3, kNoLimit, 4, 2, 50) +
                 "<test-stop>\n<test-end/>\n</test-stop>\n</test-out>\n"));

  doc.ShowRightAnswers = true;
  doc.BuildReport();
  // The report brings back the three questions asked, with answ-output elements holding what was
  // given; question 2 was not drawn and is absent.
  EXPECT_EQ(Text(), Crlf(kHead + "<test-out mode=\"report\">\n" +
                         V("test-stop-reason", "test-end") +
                         TestSummary(2, 3, 3, kNoLimit, 4, 2, 50) +
                         SectionHead(1, "Basics", 2, 2, 2, 1, 50) +
                         R"(<question-out number="1" id="0">
<summary>
)" + Rating(1, 1, 100) + R"(</summary>
<custom-out>
<q-text>
Capital of <b>France</b>?
</q-text>
<answ-box layout="horizontal">
<item>
<answ-output type="single" owner-id="0" id="0" number="1" right="1" maxrating="1">1</answ-output>
<answ-text>
Paris
</answ-text>
</item>
<item>
<answ-output type="single" owner-id="0" id="1" number="2" right="0" maxrating="0"></answ-output>
<answ-text>
Rome
</answ-text>
</item>
</answ-box>
</custom-out>
</question-out>
<question-out number="2" id="1">
<summary>
)" + Rating(1, 0, 0) + R"(</summary>
<custom-out>
<q-text>
Colour of grass
</q-text>
<answ-box layout="horizontal">
<item>
<answ-output type="text" owner-id="1" id="0" number="1" right="green" maxrating="1">red</answ-output>
</item>
</answ-box>
</custom-out>
</question-out>
</section-out>
)" + SectionHead(2, "", 1, 1, 2, 1, 50) +
                         R"(<question-out number="3" id="3">
<summary>
)" + Rating(2, 1, 50) + R"(</summary>
<custom-out>
<q-text>
Middle follow-up
</q-text>
<answ-box layout="horizontal">
<item>
<answ-output type="check" owner-id="3" id="0" number="1" right="1" maxrating="1">1</answ-output>
<answ-text>
X
</answ-text>
</item>
<item>
<answ-output type="check" owner-id="3" id="1" number="2" right="1" maxrating="1"></answ-output>
<answ-text>
Y
</answ-text>
</item>
</answ-box>
</custom-out>
</question-out>
</section-out>
</test-out>
)"));
}

// Both sections are open at once, so the second is drawn before Basics has a result, and it shows
// question 2 from its goodout list.
TEST_F(EngineRun, ListShowsEveryOpenSectionOnOnePage) {
  doc.Start(rmList, -1);
  EXPECT_EQ(Text(), Crlf(kHead + "<test-out mode=\"list\">\n" +
                         TestSummary(0, 3, 0, kNoLimit, 4, 0, 0) +
                         SectionHead(1, "Basics", 2, 0, 2, 0, 0) + kCapitalForRun +
                         R"(<question-out number="2" id="1">
<summary>
)" + Rating(1, 0, 0) + R"(</summary>
<custom-out>
<q-text>
Colour of grass
</q-text>
<answ-box layout="horizontal">
<item>
<answ-input type="text" owner-id="1" id="0" number="1"/>
</item>
</answ-box>
</custom-out>
</question-out>
</section-out>
)" + SectionHead(2, "", 1, 0, 2, 0, 0) +
                         R"(<question-out number="3" id="2">
<summary>
)" + Rating(2, 0, 0) + R"(</summary>
<custom-out>
<q-text>
Good follow-up
</q-text>
<answ-box layout="horizontal">
<item>
<answ-input type="single" owner-id="2" id="0" number="1"/>
<answ-text>
A &amp; B
</answ-text>
</item>
<item>
<answ-input type="single" owner-id="2" id="1" number="2"/>
<answ-text>
C
</answ-text>
</item>
</answ-box>
</custom-out>
</question-out>
</section-out>
</test-out>
)"));
  Give("0", "0", "1");
  // Answer 1 is C, worth nothing, yet it completes the second section, which then leaves the page.
  // The question still open in Basics keeps its number 2.
  Give("2", "1", "1");
  doc.Answer();
  EXPECT_EQ(Text().find("<section-out number=\"2\""), std::string::npos);
  EXPECT_EQ(Text().find("<question-out number=\"1\""), std::string::npos);
  EXPECT_NE(Text().find("<question-out number=\"2\" id=\"1\">"), std::string::npos);
  // Counts as right although the stored answer is "green", so letter case is ignored. The total is
  // 1 + 1 + 0, or 2 of 4.
  Give("1", "0", "Green");
  doc.Answer();
  EXPECT_EQ(Text(),
            Crlf(kHead + "<test-out mode=\"list\">\n" + TestSummary(2, 3, 3, kNoLimit, 4, 2, 50) +
                 "<test-stop>\n<test-end/>\n</test-stop>\n</test-out>\n"));
}

TEST_F(EngineRun, StepMsgShowsMessagesBetweenQuestions) {
  doc.Start(rmStepMsg, -1);
  Give("0", "0", "1");
  doc.Answer();
  // The message has the page to itself, with no section or question, and the summary already
  // counts the answer: 1 point of 4 is 25 percent.
  EXPECT_EQ(Text(), Crlf(kHead + "<test-out mode=\"stepmsg\">\n" +
                         TestSummary(0, 3, 1, kNoLimit, 4, 1, 25) +
                         "<message-out>\n<b>Right!</b>\n</message-out>\n</test-out>\n"));
  // With nothing buffered, Answer closes the message and moves on to the next question.
  doc.Answer();  // OK
  EXPECT_NE(Text().find("<question-out number=\"2\" id=\"1\">"), std::string::npos);
  // The blanks around the word do not cost the point, so Basics reaches 2 of 2. Question 1 has no
  // message of its own, so the section's message comes next.
  Give("1", "0", " green ");
  doc.Answer();
  EXPECT_NE(Text().find(Crlf("<message-out>\nSection done\n</message-out>\n")), std::string::npos);
  doc.Answer();  // full marks: the next section shows its goodout part
  EXPECT_NE(Text().find("<question-out number=\"3\" id=\"2\">"), std::string::npos);
  Give("2", "0", "1");
  doc.Answer();
  EXPECT_NE(Text().find("Section done"), std::string::npos);
  // The message after the last section has to be closed as well before the test stops.
  doc.Answer();
  EXPECT_EQ(Text(), Crlf(kHead + "<test-out mode=\"stepmsg\">\n" +
                         TestSummary(2, 3, 3, kNoLimit, 4, 4, 100) +
                         "<test-stop>\n<test-end/>\n</test-stop>\n</test-out>\n"));
}

TEST_F(EngineRun, TimesOutOnTheSixtiethTickOfAMinute) {
  doc.TimeLimit = 60;
  doc.Start(rmStep, -1);
  const std::string first = Text();
  // 59 ticks leave one second of the 60, and the page built at the start is not rewritten while
  // the time runs.
  for (int t = 1; t < 60; ++t)
    doc.Tick();
  EXPECT_TRUE(doc.Running);
  EXPECT_EQ(doc.TimeLeft, 1);
  EXPECT_EQ(Text(), first);
  doc.Tick();
  EXPECT_FALSE(doc.Running);
  EXPECT_EQ(doc.TimeLeft, 0);
  // With a limit set the summary has three times, and the total is what has passed plus what is
  // left, here 60 + 0 seconds.
  const std::string time = Duration("total", "00", "01", "00") +
                           Duration("pass", "00", "01", "00") + Duration("left", "00", "00", "00");
  EXPECT_EQ(Text(),
            Crlf(kHead + "<test-out mode=\"step\">\n" + TestSummary(0, 3, 0, time, 4, 0, 0) +
                 "<test-stop>\n<time-out/>\n</test-stop>\n</test-out>\n"));
  doc.ShowRightAnswers = true;
  doc.BuildReport();
  // Nothing was answered before the time ran out, and the report has no section or question, even
  // with right answers switched on.
  EXPECT_EQ(Text(),
            Crlf(kHead + "<test-out mode=\"report\">\n" + V("test-stop-reason", "time-out") +
                 TestSummary(0, 3, 0, time, 4, 0, 0) + "</test-out>\n"));
}

}  // namespace
}  // namespace nimbrel
