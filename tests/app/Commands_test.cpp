// Commands of the pages and the run page's form input.
#include "PlayerFixture.h"

namespace nimbrel::testing {
namespace {

// Every test starts on the first page of a fresh run. The fatal assertion in SetUp keeps a test
// body from running when that page did not appear.
class CommandsTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    Launch({});
    Host.Click(Cmd("runtest"));
    ASSERT_EQ(Root(), "test-out");
  }
  int Rating(int q) { return Frm().TestDoc.Questions.Item(q)->Rating; }
  // Pages shown so far; an unchanged count around a command means that it brought up no new page.
  int Shown() { return static_cast<int>(Host.Pages.size()); }
};

TEST_F(CommandsTest, UnknownCommandsAreReportedAndChangeNothing) {
  int pages = Shown();
  // Command names must match exactly: another letter case, a suffix, a trailing blank and an empty
  // name are all unknown, and the message repeats the name unchanged.
  for (std::string name : {"runTest", "runtest/x", "lastreport ", ""}) {
    Host.Click(Cmd(name));
    EXPECT_EQ(Host.Messages.back(), "UncnownCommand: " + name);
  }
  EXPECT_EQ(Shown(), pages);
  EXPECT_TRUE(Frm().TestDoc.Running);
}

TEST_F(CommandsTest, OtherTargetsGoToTheDesktopShell) {
  Host.Click("https://example.org/help");
  ASSERT_EQ(Host.OpenedTargets.size(), 1u);
  EXPECT_EQ(Host.OpenedTargets[0], "https://example.org/help");
}

// Unlike an unknown command, this one is passed over silently: neither a page nor a message.
TEST_F(CommandsTest, ALinkToTestInputDoesNothing) {
  int pages = Shown();
  Host.Click(Cmd("testinput"));
  EXPECT_EQ(Shown(), pages);
  EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(CommandsTest, FieldNamesInAnyCase) {
  Answer({"answ/0=0", "cmd/next=Ответить"});
  EXPECT_EQ(Rating(0), 1);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 1);
}

TEST_F(CommandsTest, SeveralTickedBoxesOfOneQuestion) {
  Answer({"ANSW/0=1", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(0), 0);
  // Both fields name question 1 and both count: together they rate 2, so a later field must add to
  // the earlier one, not replace it.
  Answer({"ANSW/1=0", "ANSW/1=1", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(1), 2);
}

// Questions 0 and 1 are answered first only to reach question 2. Its field has a second index, the
// blank within the question.
TEST_F(CommandsTest, AnEmptyBlankIsPassedOn) {
  Answer({"ANSW/0=0", "CMD/NEXT=1"});
  Answer({"ANSW/1=0", "CMD/NEXT=1"});
  Answer({"ANSW/2/0=", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(2), 0);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 2);  // an empty text blank is no answer
}

// Without a CMD field the answer is stored but not rated. The second request carries only the
// button, so the rating of 1 can come only from the buffer.
TEST_F(CommandsTest, WithoutAButtonTheAnswersWaitInTheBuffer) {
  int pages = Shown();
  Answer({"ANSW/0=0"});
  EXPECT_EQ(Shown(), pages);
  EXPECT_EQ(Frm().TestDoc.AnswerBuffer.Count(), 1);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 0);
  Answer({"CMD/NEXT=1"});
  EXPECT_EQ(Rating(0), 1);
}

// Each request holds both buttons, in opposite orders. With SKIP last the answer to question 0 is
// dropped; with NEXT last the answer to question 1 is rated.
TEST_F(CommandsTest, TheLastButtonFieldCounts) {
  Answer({"ANSW/0=0", "CMD/NEXT=1", "CMD/SKIP=1"});
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 0);  // skipped, answer discarded
  EXPECT_EQ(Frm().TestDoc.AnswerBuffer.Count(), 0);
  Answer({"ANSW/1=0", "CMD/SKIP=1", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(1), 1);
}

// The bad field comes first, so the valid answer after it must not reach the buffer and the button
// must not act. The message shows 'X' for the x sent: field names are upper-cased before the index
// is read.
TEST_F(CommandsTest, ABadQuestionIndexStopsTheCommand) {
  int pages = Shown();
  Answer({"ANSW/x=0", "ANSW/0=0", "CMD/NEXT=1"});
  EXPECT_EQ(Host.Errors.back(), "'X' is not a valid integer value");
  EXPECT_EQ(Shown(), pages);
  EXPECT_EQ(Frm().TestDoc.AnswerBuffer.Count(), 0);
}

TEST_F(CommandsTest, CommandsOnAStoppedTestChangeNothing) {
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  int rating = Frm().TestDoc.Rating;
  // Answer 1 to question 0 is a wrong one, so the rating would be at risk if the stopped run still
  // took answers.
  Answer({"ANSW/0=1", "CMD/NEXT=1"});
  Answer({"CMD/SKIP=1"});
  EXPECT_TRUE(IsStopPage());
  EXPECT_EQ(Frm().TestDoc.Rating, rating);
}

TEST_F(CommandsTest, TheReportPageShowsTheResultsDocument) {
  AnswerAllRight();
  Host.Click(Cmd("lastreport"));
  EXPECT_EQ(Root(), "test-results");
  std::string page = PageXml();
  EXPECT_NE(page.find("<test>Algebra</test>"), std::string::npos);
  EXPECT_EQ(page.find("mode="), std::string::npos);
  // Image sources of the report page point at the package.
  EXPECT_NE(page.find(std::string(TestResourcePrefix) + "/p1.gif"), std::string::npos);
  EXPECT_EQ(Host.Image(std::string(TestResourcePrefix) + "/p1.gif"), kPicture);
  // A picture the package does not hold gives empty bytes.
  EXPECT_EQ(Host.Image(std::string(TestResourcePrefix) + "/missing.gif"), "");
}

// A report holding bytes that are not UTF-8 is read the way through UTF-16 (U+FFFD for
// them), and the stop page stays the run's page afterwards.
TEST_F(CommandsTest, AReportThatIsNotUtf8IsStillRead) {
  // The byte FF can't occur in UTF-8, so this text makes the report malformed from the start.
  Frm().TestDoc.Questions.Item(0)->Content.AddText(" x\xFFy");
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  Host.Click(Cmd("lastreport"));
  ASSERT_EQ(Root(), "test-results");
  EXPECT_NE(PageXml().find("x\xEF\xBF\xBDy"), std::string::npos);
  EXPECT_NE(Frm().TestDoc.Output.Text().find("<test-stop>"), std::string::npos);
}

// A report long enough to be drawn a group of questions at a time is the page the whole
// results document gives.
TEST_F(PlayerTest, ALongReportIsTheWholeDocumentsPage) {
  const int n = 700;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n"
      "<test><name>Long</name><questions>\n";
  // The kinds alternate by i % 3: 0 is a single choice, 1 a check with two right answers, 2 a text
  // blank.
  for (int i = 0; i < n; ++i) {
    const std::string id = "q" + std::to_string(i);
    if (i % 3 == 0)
      xml += "<single id=\"" + id + "\"><p>S " + std::to_string(i) +
             " <img src=\"p1.gif\"/></p><answer rating=\"1\">a</answer>"
             "<answer rating=\"0\">b</answer></single>\n";
    else if (i % 3 == 1)
      xml += "<check id=\"" + id +
             "\"><p>C</p><answer rating=\"1\">a</answer>"
             "<answer rating=\"1\">b</answer></check>\n";
    else
      xml += "<text id=\"" + id + "\"><p>T</p><answer rating=\"1\" right=\"abc\"/></text>\n";
  }
  xml += "</questions><selector>\n";
  for (int s = 0; s < 3; ++s) {
    xml += "<section id=\"s" + std::to_string(s) + "\"><name>Part " + std::to_string(s) +
           "</name><allout idref=\"";
    // Integer division splits the 700 questions without gap or overlap: i runs over 0-232, 233-465
    // and 466-699. The idref numbers start at 1, hence i + 1.
    for (int i = s * n / 3; i < (s + 1) * n / 3; ++i)
      xml += std::to_string(i + 1) + " ";
    xml += "\"/></section>\n";
  }
  xml += "</selector></test>\n";
  TTestSettings settings;
  settings.Mode = "list";
  Launch(settings, xml);
  Host.Click(Cmd("runtest"));
  TFieldList answers;
  // Text questions need the blank's index and the right word, the others an answer number:
  // question 1 gives ANSW/1=0, question 2 gives ANSW/2/0=abc. All fields go in one request, which
  // must end the run.
  for (int i = 0; i < n; ++i)
    answers.push_back("ANSW/" + std::to_string(i) + (i % 3 == 2 ? "/0=abc" : "=0"));
  answers.push_back("CMD/NEXT=1");
  Answer(answers);
  ASSERT_FALSE(Frm().TestDoc.Running);
  Host.Click(Cmd("lastreport"));
  ASSERT_EQ(Root(), "test-results");

  // A second processor draws the same document in one piece, with the player's own parameters, as
  // the reference for the page shown.
  TTransformProcessor whole;
  whole.LoadPage("<none/>");
  std::vector<std::string> params;
  for (const auto& [name, value] : Player->Modules().TransformProcessor->Parameters())
    params.push_back(name + "=" + value);
  whole.Transform(params);
  // The copy is recursive, so the reference works on its own tree. It must be in place before
  // ApplyStylesheet, which draws it.
  whole.SetPageDocument(xmlCopyDoc(PageDoc(), 1));  // its sources are rewritten already
  whole.ApplyStylesheet();
  EXPECT_EQ(Host.Html(), whole.WriteHtml());
  // Equal pages could both lack questions, so the blocks are counted too. Stepping one past each
  // hit keeps find from returning it again.
  int blocks = 0;
  for (size_t at = 0; (at = Host.Html().find("class=\"nb-question\"", at)) != std::string::npos;
       ++at)
    ++blocks;
  EXPECT_EQ(blocks, n);
}

// A long report is served from the trees of its groups, pictures and all.
TEST_F(PlayerTest, ALongReportIsServedFromTheGroupsTrees) {
  const int n = 600;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n"
      "<test><name>Long</name><questions>\n";
  for (int i = 0; i < n; ++i)
    xml += "<single id=\"q" + std::to_string(i) + "\"><p>S <img src=\"p" + std::to_string(i % 7) +
           ".gif\"/></p><answer rating=\"1\">a</answer>"
           "<answer rating=\"0\">b &amp; c</answer></single>\n";
  xml += "</questions></test>\n";
  TTestSettings settings;
  settings.Mode = "list";
  Launch(settings, xml);
  Host.Click(Cmd("runtest"));
  TFieldList answers;
  // Even questions get answer 0, the right one, and odd ones answer 1, whose text holds an escaped
  // ampersand, so the report mixes both outcomes.
  for (int i = 0; i < n; ++i)
    answers.push_back("ANSW/" + std::to_string(i) + "=" + std::to_string(i % 2));
  answers.push_back("CMD/NEXT=1");
  Answer(answers);
  Host.Click(Cmd("lastreport"));
  ASSERT_EQ(Root(), "test-results");
  // Exactly one page of the run is served from group trees.
  EXPECT_EQ(GroupPagesServed, 1);
}

}  // namespace
}  // namespace nimbrel::testing
