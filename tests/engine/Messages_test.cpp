/*
 * Checks how a message is matched to a question or section and how it is written. Score gives 0
 * for a misfit and more the more closely the message names its target; FindFor returns the best
 * scorer in doc.Messages. AddMsg appends, so call order is list order.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace nimbrel::testing {
namespace {

class MessagesTest : public EngineTest {
 protected:
  TTestMessage* AddMsg(TTargetKind kind, const std::vector<int32_t>& ids,
                       const std::vector<int32_t>& levels, const std::string& text) {
    TTestMessage* m = doc.AddMessage(-1);
    m->TargetKind = kind;
    Fill(m->Ids, ids);
    Fill(m->Levels, levels);
    m->Text = text;
    return m;
  }
  // A question at index 1 with the given rating out of 2.
  TQuestion* Rated(int32_t rating) {
    // Questions are added on the first call only, so a loop over cases rates the same question
    // anew.
    if (doc.Questions.Count() == 0) AddQs(2, 2);
    TQuestion* q = doc.Questions.Item(1);
    q->MaxRating = 2;
    q->Rating = rating;
    return q;
  }
};

TEST_F(MessagesTest, ScoreByTargetAndLevel) {
  // A fitting message starts at 2 and gains 1 for each filled list: {1} with rlGood at 2 of 2
  // gives 4. One list that misses makes it 0, as {0, 1} with rlBad at 1 of 2, where the id fits
  // but the level is middle.
  struct Case {
    std::vector<int32_t> ids, levels;
    int32_t rating;  // of 2
    int32_t score;
  } cases[] = {
      {{}, {}, 2, 2},         {{1}, {}, 2, 3},     {{}, {rlGood}, 2, 3},
      {{1}, {rlGood}, 2, 4},  {{0}, {}, 2, 0},     {{}, {rlMiddle, rlBad}, 2, 0},
      {{}, {rlMiddle}, 1, 3}, {{}, {rlBad}, 0, 3}, {{0, 1}, {rlBad}, 1, 0},
  };
  for (const Case& c : cases) {
    doc.Messages.Clear();
    TTestMessage* m = AddMsg(tkQuestion, c.ids, c.levels, "m");
    EXPECT_EQ(m->Score(*Rated(c.rating)), c.score) << c.rating << " " << c.ids.size();
  }
}

TEST_F(MessagesTest, KindMustMatch) {
  AddQs(1);
  TSection* s = AddSec({0});
  TTestMessage* forSections = AddMsg(tkSection, {}, {}, "s");
  TTestMessage* forQuestions = AddMsg(tkQuestion, {}, {}, "q");
  EXPECT_EQ(forSections->Score(*s), 2);
  EXPECT_EQ(forSections->Score(*doc.Questions.Item(0)), 0);
  EXPECT_EQ(forQuestions->Score(*s), 0);
  EXPECT_EQ(forQuestions->Score(doc), 0);
  EXPECT_EQ(doc.Messages.FindFor(*s), forSections);
}

TEST_F(MessagesTest, ZeroOfZeroIsGood) {
  AddQs(1, 0);
  // With a maximum of 0 the level is good, so the rlBad message scores 0.
  AddMsg(tkQuestion, {}, {rlBad}, "bad");
  TTestMessage* good = AddMsg(tkQuestion, {}, {rlGood}, "good");
  EXPECT_EQ(doc.Messages.FindFor(*doc.Questions.Item(0)), good);
}

TEST_F(MessagesTest, MostSpecificWinsLastAmongEquals) {
  TQuestion* q = Rated(2);
  TTestMessage* open1 = AddMsg(tkQuestion, {}, {}, "1");
  TTestMessage* open2 = AddMsg(tkQuestion, {}, {}, "2");
  EXPECT_EQ(doc.Messages.FindFor(*q), open2);
  // Added before two others and still found: 4 beats 3 and 2, since position only breaks ties.
  TTestMessage* both = AddMsg(tkQuestion, {1}, {rlGood}, "4");
  TTestMessage* named = AddMsg(tkQuestion, {1}, {}, "3");
  AddMsg(tkQuestion, {}, {}, "later open");
  EXPECT_EQ(doc.Messages.FindFor(*q), both);
  doc.Messages.Clear();
  named = AddMsg(tkQuestion, {1}, {}, "3");
  AddMsg(tkQuestion, {}, {}, "later open");
  EXPECT_EQ(doc.Messages.FindFor(*q), named);
  doc.Messages.Clear();
  // A score of 0 is no match, so the result is null even though the list has an entry.
  AddMsg(tkQuestion, {0}, {}, "other question");
  EXPECT_EQ(doc.Messages.FindFor(*q), nullptr);
  (void)open1;
}

TEST_F(MessagesTest, WriteMessageKeepsMarkup) {
  // The text goes out as it stands; escaping would turn the tags into plain text.
  TTestMessage* m = AddMsg(tkSection, {}, {}, "<b>Well</b> done &amp; on");
  EXPECT_EQ(m->Test, &doc);
  TLineList lines;
  m->WriteMessage(lines);
  EXPECT_EQ(lines.Text(), "<message-out>\r\n<b>Well</b> done &amp; on\r\n</message-out>\r\n");
}

}  // namespace
}  // namespace nimbrel::testing
