/*
 * Drives the three run modes through doc.Start, Answer and Skip and reads the resulting page.
 * Shown() lists the visible questions as number:index, the number counting from 1 in order of
 * appearance and the index being the place in doc.Questions. Step mode shows one question at a
 * time, stepmsg puts message pages between them, and list mode shows the open questions together.
 * A run ends by itself with the reason test-end once nothing is left to show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace nimbrel::testing {
namespace {

using Pages = std::vector<std::string>;

class OutManagerTest : public EngineTest {
 protected:
  // A message element has three lines, its opening tag, the text and its closing tag, so a page
  // without a message gives an empty string.
  std::string MessageShown() const {
    std::vector<std::string> m = Element("message-out");
    return m.size() == 3 ? m[1] : std::string();
  }
};

TEST_F(OutManagerTest, CreationNeedsSectionsAndMessages) {
  TSectionList sections;
  TMessagesList messages;
  // The sections are checked before the messages: with both null the error names SectionsRef.
  struct Case {
    TMessagesList* messages;
    TSectionList* sections;
    const char* error;
  } cases[] = {{&messages, nullptr, "Not Assigned SectionsRef"},
               {nullptr, nullptr, "Not Assigned SectionsRef"},
               {nullptr, &sections, "Not Assigned Messages"}};
  for (const Case& c : cases) {
    EXPECT_THAT([&] { TStepOutManager m(c.messages, -1, c.sections); },
                ::testing::ThrowsMessage<std::exception>(c.error))
        << c.error;
  }
  // With no section to walk, the manager is finished as soon as it is built.
  TListOutManager empty(&messages, -1, &sections);
  EXPECT_TRUE(empty.Finished);
}

TEST_F(OutManagerTest, StepWalksAnswersAndSkipsInsideTheSection) {
  AddQs(3);
  AddSec({0, 1, 2});
  doc.Start(rmStep, -1);
  EXPECT_EQ(Shown(), Pages{"1:0"});
  AnswerQ(0, 1);
  EXPECT_EQ(Shown(), Pages{"2:1"});
  doc.Skip();
  EXPECT_EQ(Shown(), Pages{"3:2"});
  // Question 1 was skipped, not answered, so the walk returns to it after the end of the section.
  AnswerQ(2, 1);
  EXPECT_EQ(Shown(), Pages{"2:1"});  // keeps its number
  doc.Skip();                        // the only one left comes again
  EXPECT_EQ(Shown(), Pages{"2:1"});
  doc.Answer();  // nothing entered: the same question again
  EXPECT_EQ(Shown(), Pages{"2:1"});
  AnswerQ(1, 1);
  EXPECT_TRUE(StoppedWith("test-end"));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(OutManagerTest, EmptyFirstSectionEndsAtOnceInStepModes) {
  AddQs(1);
  AddSec({});
  AddSec({0});
  // The step modes end at the empty first section and never reach question 0 in the second; list
  // mode passes over the empty one.
  for (int32_t mode : {rmStep, rmStepMsg}) {
    doc.Start(mode, -1);
    EXPECT_TRUE(StoppedWith("test-end")) << mode;
  }
  doc.Start(rmList, -1);
  EXPECT_EQ(Shown(), Pages{"1:0"});
}

TEST_F(OutManagerTest, LevelPassesToFollowingSections) {
  AddQs(1, 2);  // 0: first section, worth 2
  AddQs(3);     // 1 good, 2 middle, 3 bad
  AddQ();       // 4: midlout of the first section
  TSection* first = AddSec({0});
  Fill(first->Midlout, {4});
  TSection* empty = AddSec({});
  TSection* last = AddSec({});
  Fill(last->Goodout, {1});
  Fill(last->Midlout, {2});
  Fill(last->Badout, {3});
  // With -1 the first section's result sets the level: 2 of 2 points is good, 1 middle, 0 bad.
  // With a start level given, full points do not raise it. The level passes through the empty
  // section to the last one, whose matching list supplies the next question.
  struct Case {
    int32_t level, points, expectedLevel;
    const char* next;
  } cases[] = {{-1, 2, rlGood, "2:1"},
               {-1, 1, rlMiddle, "2:2"},
               {-1, 0, rlBad, "2:3"},
               {rlMiddle, 2, rlMiddle, "3:2"},
               {rlBad, 2, rlBad, "2:3"}};
  for (const Case& c : cases) {
    doc.Start(rmStep, c.level);
    if (c.level == rlMiddle) {  // the first section shows its midlout part too
      EXPECT_EQ(Shown(), Pages{"1:0"});
      AnswerQ(0, c.points);
      EXPECT_EQ(Shown(), Pages{"2:4"});
      AnswerQ(4, 1);
    } else {
      AnswerQ(0, c.points);
    }
    EXPECT_EQ(Shown(), Pages{c.next}) << c.level << " " << c.points;
    EXPECT_EQ(empty->Level, c.expectedLevel);
    EXPECT_EQ(last->Level, c.expectedLevel);
  }
  doc.Start(rmStep, -1);
  AnswerQ(0, 0);
  // The last question is answered in full, yet the level reported below stays bad: it is the level
  // the section was run at, not its result.
  AnswerQ(3, 1);
  EXPECT_TRUE(StoppedWith("test-end"));
  // Standing past the last section, the manager reports the last section's level.
  EXPECT_EQ(doc.OutManager->CurrentLevel(), rlBad);
}

TEST_F(OutManagerTest, SectionWhoseQuestionsAreCompleteAtOnceDoesNotHang) {
  AddQ();
  doc.AddQuestion(TFakeQuest::kKind, -1);  // no blanks: complete at once
  AddSec({0});
  AddSec({1});
  doc.Start(rmStep, -1);
  AnswerQ(0, 1);
  // The question is complete before it is shown, but still gets its page; the next Answer finds
  // nothing open and ends the run.
  EXPECT_EQ(Shown(), Pages{"2:1"});
  doc.Answer();
  EXPECT_TRUE(StoppedWith("test-end"));
}

TEST_F(OutManagerTest, StepMsgShowsQuestionThenSectionMessages) {
  AddQs(3);
  AddSec({0, 1});
  AddSec({2});
  TTestMessage* q = doc.AddMessage(-1);
  q->TargetKind = tkQuestion;
  q->Ids.Add(1);
  q->Text = "<b>Q</b>";
  TTestMessage* s = doc.AddMessage(-1);
  s->TargetKind = tkSection;
  s->Text = "S";
  doc.Start(rmStepMsg, -1);
  EXPECT_TRUE(Has("<test-out mode=\"stepmsg\">"));
  EXPECT_EQ(Shown(), Pages{"1:0"});
  doc.Skip();  // skipping never shows a message
  EXPECT_EQ(Shown(), Pages{"2:1"});
  AnswerQ(1, 1);
  EXPECT_EQ(MessageShown(), "<b>Q</b>");
  EXPECT_TRUE(Shown().empty());
  // On a message page Answer enters nothing and only moves on.
  doc.Answer();  // OK: the section is not complete yet
  EXPECT_EQ(Shown(), Pages{"1:0"});
  // Question 0 is not among the ids of the question message, so the page goes straight to the
  // section message, due now that both questions are complete.
  AnswerQ(0, 1);
  EXPECT_EQ(MessageShown(), "S");
  doc.Answer();
  EXPECT_EQ(Shown(), Pages{"3:2"});
  AnswerQ(2, 1);
  EXPECT_EQ(MessageShown(), "S");
  doc.Answer();
  EXPECT_TRUE(StoppedWith("test-end"));
}

TEST_F(OutManagerTest, ListShowsUnansweredQuestionsOfOpenSections) {
  AddQs(4);
  AddSec({0});
  AddSec({1});
  AddSec({2, 3});
  doc.Start(rmList, -1);
  EXPECT_TRUE(Has("<test-out mode=\"list\">"));
  EXPECT_EQ(Shown(), (Pages{"1:0", "2:1", "3:2", "4:3"}));
  const std::string before = doc.Output.Text();
  doc.Skip();
  EXPECT_EQ(doc.Output.Text(), before);
  // Both answers are applied by one Answer. Section 2 is then complete and vanishes, while section
  // 3 stays for question 2; the remaining numbers are not closed up.
  doc.BufferAnswer("1", "0", "1");
  doc.BufferAnswer("3", "0", "1");
  doc.Answer();
  EXPECT_EQ(Shown(), (Pages{"1:0", "3:2"}));
  EXPECT_TRUE(Has("<section-out number=\"1\" id=\"0\" >"));
  EXPECT_FALSE(Has("<section-out number=\"2\" id=\"1\" >"));
  EXPECT_TRUE(Has("<section-out number=\"3\" id=\"2\" >"));
  doc.BufferAnswer("0", "0", "1");
  doc.BufferAnswer("2", "0", "1");
  doc.Answer();
  EXPECT_TRUE(StoppedWith("test-end"));
}

TEST_F(OutManagerTest, ListSetsEverySectionToTheStartLevel) {
  AddQs(4);
  for (int32_t i = 0; i < 2; ++i) {
    TSection* s = AddSec({});
    // Goodout gets questions 0 and 2, Midlout 1 and 3, so the indexes on the page tell which list
    // was drawn.
    Fill(s->Goodout, {2 * i});
    Fill(s->Midlout, {2 * i + 1});
  }
  doc.Start(rmList, rlMiddle);
  EXPECT_EQ(Shown(), (Pages{"1:1", "2:3"}));
  doc.Start(rmList, -1);
  EXPECT_EQ(Shown(), (Pages{"1:0", "2:2"}));
}

}  // namespace
}  // namespace nimbrel::testing
