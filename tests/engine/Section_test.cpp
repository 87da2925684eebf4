/*
 * Checks how a section draws its questions and writes itself. Reset fills Selected from Allout
 * plus the one list that belongs to the level, and a question once drawn is out of reach for other
 * lists and sections until its Drawn flag is cleared. SetLevel swaps the level part during a run.
 * PrepareAll must therefore come first in tests that look at Selected, and sections draw in their
 * order in the document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "EngineFixture.h"
#include "util/Errors.h"

namespace nimbrel::testing {
namespace {

class SectionTest : public EngineTest {
 protected:
  // Prepares every question and section the way a run does.
  void PrepareAll() {
    // The flags of all questions are cleared before any section draws. Left set, they would keep
    // questions from the last preparation out of reach, and repeated calls would find the lists
    // spent.
    for (int32_t i = 0; i < doc.Questions.Count(); ++i) {
      doc.Questions.Item(i)->Reset();
      doc.Questions.Item(i)->Drawn = false;
    }
    for (int32_t i = 0; i < doc.Sections.Count(); ++i)
      doc.Sections.Items(i)->Reset();
  }
  static std::vector<int32_t> Ids(const TQuestionList& list) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.Count(); ++i)
      out.push_back(list.Item(i)->Index);
    return out;
  }
};

TEST_F(SectionTest, NeedsQuestionList) {
  EXPECT_THAT([&] { TSection s(nullptr); },
              ::testing::ThrowsMessage<std::exception>("Not Assigned Questions"));
}

TEST_F(SectionTest, TakenCountFallsBackToTheWholeList) {
  AddQs(4);
  // A count of 0, below 0 or above the list size means the whole list: 5 of four questions takes
  // 4.
  struct Case {
    int32_t count, taken;
  } cases[] = {{0, 4}, {-1, 4}, {5, 4}, {4, 4}, {2, 2}, {1, 1}};
  TSection* s = AddSec({0, 1, 2, 3});
  for (const Case& c : cases) {
    s->AlloutCount = c.count;
    s->MidloutCount = c.count;
    Fill(s->Midlout, {0, 1, 2, 3});
    PrepareAll();
    EXPECT_EQ(s->AlloutTaken, c.taken) << c.count;
    // Midlout is not drawn at the starting level, so this figure comes from the count and list
    // size alone, although Allout holds the same questions.
    EXPECT_EQ(s->MidloutTaken, c.taken) << c.count;
    EXPECT_EQ(s->Selected.Count(), c.taken) << c.count;
    s->Midlout.Clear();
  }
}

TEST_F(SectionTest, InListOrderOrUniformlyAtRandom) {
  AddQs(4);
  TSection* s = AddSec({0, 1, 2, 3});
  s->AlloutCount = 2;
  PrepareAll();
  EXPECT_EQ(Ids(s->Selected), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(s->MaxRating, 2);

  s->AlloutRandom = true;
  // Two of four in order make 4 * 3 = 12 pairs, each expected about 333 times in 4000 runs. Each
  // question should come first about 1000 times with a standard deviation near 27, so a margin of
  // 150 leaves chance failures very unlikely.
  std::map<int32_t, int> firsts;
  std::set<std::vector<int32_t>> orders;
  for (int run = 0; run < 4000; ++run) {
    PrepareAll();
    std::vector<int32_t> ids = Ids(s->Selected);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_NE(ids[0], ids[1]);
    ++firsts[ids[0]];
    orders.insert(ids);
  }
  EXPECT_EQ(orders.size(), 12u);  // every ordered pair of four occurs
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_NEAR(firsts[i], 1000, 150) << i;
}

TEST_F(SectionTest, EarlierSectionTakesSharedQuestions) {
  AddQs(3);
  TSection* first = AddSec({1});
  TSection* second = AddSec({0, 1, 2});
  PrepareAll();
  EXPECT_EQ(Ids(first->Selected), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ids(second->Selected), (std::vector<int32_t>{0, 2}));
  // The figures count what was really drawn: three are listed, but question 1 went to the first
  // section.
  EXPECT_EQ(second->AlloutTaken, 2);
  EXPECT_EQ(second->CountFor(rlGood), 2);
}

TEST_F(SectionTest, LevelChangeRedrawsTheLevelPartOnly) {
  AddQs(6);
  TSection* s = AddSec({0});
  Fill(s->Goodout, {1, 2});
  Fill(s->Midlout, {2, 3});
  Fill(s->Badout, {4});
  // Without shuffling, Selected keeps list order and can be compared exactly.
  s->GoodoutRandom = s->MidloutRandom = s->BadoutRandom = false;
  PrepareAll();
  EXPECT_EQ(Ids(s->Selected), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(s->MaxRating, 3);

  s->SetLevel(rlMiddle);  // question 2 was drawn for goodout and stays out of reach
  EXPECT_EQ(Ids(s->Selected), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(s->MidloutTaken, 1);
  EXPECT_EQ(s->MaxRating, 3);  // fixed at preparation

  s->SetLevel(rlBad);
  EXPECT_EQ(Ids(s->Selected), (std::vector<int32_t>{0, 4}));
  // Level -1 means good. Questions 1 and 2 keep their Drawn flags although they left Selected, so
  // nothing is drawn again.
  s->SetLevel(-1);  // good again, but its questions are spent
  EXPECT_EQ(Ids(s->Selected), (std::vector<int32_t>{0}));
  EXPECT_EQ(s->GoodoutTaken, 0);

  s->SetLevel(7);  // no level part at all
  EXPECT_EQ(Ids(s->Selected), (std::vector<int32_t>{0}));
  // An unknown level counts the allout part only; rlBad adds its one question to that, whatever
  // level the section has now.
  EXPECT_EQ(s->CountFor(7), s->AlloutTaken);
  EXPECT_EQ(s->CountFor(rlBad), 2);
}

TEST_F(SectionTest, EmptySectionIsCompleteAndGood) {
  AddQs(1);
  TSection* s = AddSec({});
  PrepareAll();
  s->Update();
  EXPECT_TRUE(s->Complete);
  EXPECT_EQ(s->ResultLevel(), rlGood);
}

TEST_F(SectionTest, BadIndexFailsWithListError) {
  AddQs(1);
  // Index 3 is accepted here and fails only when the section draws.
  AddSec({0, 3});
  EXPECT_THROW(PrepareAll(), EListError);
}

TEST_F(SectionTest, HeadCarriesPositionAndEscapedName) {
  AddQs(1);
  // Two sections in front make number 3, counted from 1, differ from id 2, the index. The Id text
  // is not written.
  AddSec({});
  AddSec({});
  TSection* third = AddSec({0});
  third->Id = "intro";
  third->Name = "Q&A <1>";
  PrepareAll();
  third->Update();
  TLineList lines;
  third->WriteHead(lines);
  third->WriteTail(lines);
  EXPECT_EQ(lines.Text(),
            "<section-out number=\"3\" id=\"2\" >\r\n"
            "<section-name>\r\nQ&amp;A &lt;1&gt;\r\n</section-name>\r\n"
            "<summary>\r\n<questions>\r\n<count>\r\n1\r\n</count>\r\n<answered>\r\n0\r\n"
            "</answered>\r\n</questions>\r\n<rating>\r\n<max>\r\n1\r\n</max>\r\n<current>\r\n0\r\n"
            "</current>\r\n<in-percent>\r\n0\r\n</in-percent>\r\n</rating>\r\n</summary>\r\n"
            "</section-out>\r\n");
  TLineList unnamed;
  doc.Sections.Items(0)->WriteHead(unnamed);
  // Without a name the section-name element is left out, so the summary follows the opening tag.
  EXPECT_EQ(unnamed.Item(1), "<summary>");
}

TEST_F(SectionTest, FindById) {
  for (std::string id : {"a", "b", "b"})
    AddSec({})->Id = std::move(id);
  // A text that reads as a number is a position counted from 1: "2" gives index 1. Out of range or
  // too large for the type gives -1. Other texts are compared with the ids, case included, and the
  // first of equal ids wins.
  struct Case {
    const char* text;
    int32_t found;
  } cases[] = {{"2", 1}, {"5", -1}, {"0", -1}, {"-1", -1}, {"+3", 2}, {"99999999999", -1},
               {"b", 1}, {"B", -1}, {"c", -1}, {"", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(doc.Sections.FindById(c.text), c.found) << c.text;
}

}  // namespace
}  // namespace nimbrel::testing
