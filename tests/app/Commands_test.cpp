// Commands of the pages and the run page's form input.
#include "PlayerFixture.h"

namespace nimbrel::testing {
namespace {

class CommandsTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    Launch({});
    Host.Click(Cmd("runtest"));
    ASSERT_EQ(Root(), "test-out");
  }
  int Rating(int q) { return Frm().TestDoc.Questions.Item(q)->Rating; }
  int Shown() { return static_cast<int>(Host.Pages.size()); }
};

TEST_F(CommandsTest, UnknownCommandsAreReportedAndChangeNothing) {
  int pages = Shown();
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
  Answer({"ANSW/1=0", "ANSW/1=1", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(1), 2);
}

TEST_F(CommandsTest, AnEmptyBlankIsPassedOn) {
  Answer({"ANSW/0=0", "CMD/NEXT=1"});
  Answer({"ANSW/1=0", "CMD/NEXT=1"});
  Answer({"ANSW/2/0=", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(2), 0);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 2);  // an empty text blank is no answer
}

TEST_F(CommandsTest, WithoutAButtonTheAnswersWaitInTheBuffer) {
  int pages = Shown();
  Answer({"ANSW/0=0"});
  EXPECT_EQ(Shown(), pages);
  EXPECT_EQ(Frm().TestDoc.AnswerBuffer.Count(), 1);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 0);
  Answer({"CMD/NEXT=1"});
  EXPECT_EQ(Rating(0), 1);
}

TEST_F(CommandsTest, TheLastButtonFieldCounts) {
  Answer({"ANSW/0=0", "CMD/NEXT=1", "CMD/SKIP=1"});
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 0);  // skipped, answer discarded
  EXPECT_EQ(Frm().TestDoc.AnswerBuffer.Count(), 0);
  Answer({"ANSW/1=0", "CMD/SKIP=1", "CMD/NEXT=1"});
  EXPECT_EQ(Rating(1), 1);
}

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
  EXPECT_EQ(Host.Image(std::string(TestResourcePrefix) + "/missing.gif"), "");
}

}  // namespace
}  // namespace nimbrel::testing
