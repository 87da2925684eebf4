/*
 * Exercises the model shared by the question kinds: registry, answer order, rating, input,
 * question lists and body content. Most questions come from the program's registry through
 * MakeQuestion and get their answers from AddAnswer. Rating tests then call Reset for the maximum,
 * set inputs by answer number and call Update for the result. Order tests call Prepare instead,
 * with a scripted random source where the exact draws matter.
 */
#include <gtest/gtest.h>

#include <climits>

#include "QuestionFixture.h"
#include "questions/CheckQuest.h"
#include "questions/Question.h"
#include "questions/RadioQuest.h"
#include "util/Errors.h"

namespace nimbrel::testing {
namespace {

using ModelTest = QuestionTest;

TEST_F(ModelTest, RegistryHoldsTheFiveKinds) {
  struct Kind {
    int32_t code;
    const char* type;
  } kinds[] = {{0, "single"}, {1, "check"}, {2, "text"}, {3, "number"}, {4, "box"}};
  for (const Kind& k : kinds) {
    TQuestionClass create = QuestionManager().FindKind(k.code);
    ASSERT_NE(create, nullptr) << k.code;
    std::unique_ptr<TQuestion> q = create();
    EXPECT_EQ(q->GetKindCode(), k.code);
    EXPECT_EQ(q->GetTypeName(), k.type);
    TAttributePairs pairs;
    EXPECT_FALSE(q->GetInputAttributes(pairs));
    EXPECT_TRUE(pairs.empty());
  }
  // The codes just outside 0 to 4 give a null creator, which callers have to test before calling
  // it.
  EXPECT_EQ(QuestionManager().FindKind(5), nullptr);
  EXPECT_EQ(QuestionManager().FindKind(-1), nullptr);
}

TEST_F(ModelTest, RegistryLastRegisteredWins) {
  // A local manager keeps these registrations out of the registry that the other tests use.
  TQuestionManager manager;
  EXPECT_EQ(manager.FindKind(2), nullptr);
  EXPECT_EQ(manager.RegisterKind(&TRadioQuest::Create, 2), 0);
  EXPECT_EQ(manager.RegisterKind(&TCheckQuest::Create, 1), 1);
  // Registering a code again appends at position 2 and leaves the entry at position 0 in place, so
  // the lookup has to prefer the later one.
  EXPECT_EQ(manager.RegisterKind(&TCheckQuest::Create, 2), 2);
  EXPECT_EQ(manager.FindKind(2), &TCheckQuest::Create);
}

TEST_F(ModelTest, PrepareDrawsUntilAnUnplacedAnswer) {
  int reseeds = 0;
  // 1, then 1 again (placed) and 0, then 1 and 0 (placed) before 2.
  SetRandomSource(
      std::make_unique<TScriptedRandom>(std::deque<uint32_t>{1, 1, 0, 1, 0, 2}, &reseeds));
  auto q = MakeQuestion(0);
  q->RandomOrder = true;
  for (int r : {1, 4, 2})
    AddAnswer(*q, r).Input = "1";
  // This kind's maximum is the highest of the ratings 1, 4 and 2, not their sum of 7.
  EXPECT_EQ(q->Prepare(), 4);
  EXPECT_EQ(q->Order.Values(), (std::vector<int32_t>{1, 0, 2}));
  // One reseed serves the whole shuffle, not one for each draw.
  EXPECT_EQ(reseeds, 1);
  // Prepare also clears the "1" that was put into each answer above.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(q->Answers.Item(i).Input, "");
}

TEST_F(ModelTest, OrderStaysInDocumentOrderWithoutRandomOrFreeFormat) {
  struct Case {
    bool random, free;
    int answers;
  } cases[] = {{false, false, 3}, {true, true, 3}, {true, false, 1}, {true, false, 0}};
  // With an empty script any draw fails the test, so these cases check that no randomness is used
  // as well as the order.
  for (const Case& c : cases) {
    // One answer still takes one draw; the others take none.
    SetRandomSource(std::make_unique<TScriptedRandom>(
        c.random && !c.free && c.answers == 1 ? std::deque<uint32_t>{0} : std::deque<uint32_t>{}));
    auto q = MakeQuestion(1);
    q->RandomOrder = c.random;
    q->FreeFormat = c.free;
    std::vector<int32_t> expected;
    for (int i = 0; i < c.answers; ++i) {
      AddAnswer(*q, 1);
      expected.push_back(i);
    }
    q->Prepare();
    EXPECT_EQ(q->Order.Values(), expected) << c.random << c.free << c.answers;
  }
}

TEST_F(ModelTest, RandomOrderIsAPermutation) {
  auto q = MakeQuestion(1);
  q->RandomOrder = true;
  for (int i = 0; i < 20; ++i)
    AddAnswer(*q, 1);
  q->Prepare();
  std::vector<int32_t> order = q->Order.Values();
  // Sorting removes the dependence on the seed: the result must be 0 to 19, which rules out
  // duplicates and gaps.
  std::sort(order.begin(), order.end());
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(order[i], i);
}

TEST_F(ModelTest, FixedRatingIsAllOrNothing) {
  auto q = MakeQuestion(1, 5);
  AddAnswer(*q, 2, "y");
  AddAnswer(*q, 7);
  AddAnswer(*q, 0);
  q->Reset();
  // The fixed rating replaces the sum of the answers' ratings, which would be 9.
  EXPECT_EQ(q->MaxRating, 5);
  q->SetAnswerInput("0", "1");
  q->SetAnswerInput("1", "1");
  q->Update();
  EXPECT_EQ(q->Rating, 5);
  EXPECT_TRUE(q->Complete);
  EXPECT_EQ(q->InPercent, 100);
  // Checking the answer rated 0 spoils the set, so the rating falls from 5 to 0 while the question
  // stays complete.
  q->SetAnswerInput("2", "1");
  q->Update();
  EXPECT_EQ(q->Rating, 0);
  EXPECT_TRUE(q->Complete);
}

TEST_F(ModelTest, SetAnswerInputIgnoresUnknownNumbers) {
  struct Case {
    const char* number;
    int changed;  // answer expected to change, -1 for none
  } cases[] = {{"0", 0},  {"1", 1}, {"+1", 1},  {"2", -1},          {"-1", -1},
               {"x", -1}, {"", -1}, {" 1", -1}, {"99999999999", -1}};
  for (const Case& c : cases) {
    auto q = MakeQuestion(2);
    AddAnswer(*q, 1);
    AddAnswer(*q, 1);
    // The old text shows that a rejected number neither clears an input nor falls back to answer
    // 0.
    q->Answers.Item(0).Input = "old";
    // A leading plus is accepted, but a leading blank is not, and a number too large for an int32
    // is ignored rather than wrapped.
    q->SetAnswerInput(c.number, "new");
    for (int i = 0; i < 2; ++i) {
      std::string expected = i == c.changed ? "new" : (i == 0 ? "old" : "");
      EXPECT_EQ(q->Answers.Item(i).Input, expected) << c.number << " answer " << i;
    }
  }
}

TEST_F(ModelTest, QuestionListFindsByPositionOrExactId) {
  TQuestionList list;
  for (const char* id : {"q1", "q2", ""}) {
    auto q = MakeQuestion(0);
    q->Id = id;
    // The list owns its questions by default, so the pointer is released to it.
    list.Add(q.release());
  }
  struct Case {
    const char* reference;
    // References count from 1 and results from 0, so "3" gives 2; ids must match in case, so "Q2"
    // gives -1.
    int32_t position;
  } cases[] = {{"1", 0},  {"3", 2},  {"4", -1},  {"0", -1},  {"-1", -1},
               {"+2", 1}, {"q2", 1}, {"Q2", -1}, {"q3", -1}, {"99999999999", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(list.Find(c.reference), c.position) << c.reference;

  // In a list of one, "2" is past the end, and it must not match the id "q2" by its digit.
  TQuestionList one;
  auto q = MakeQuestion(0);
  q->Id = "q2";
  one.Add(q.release());
  EXPECT_EQ(one.Find("2"), -1);
  EXPECT_EQ(one.Find("q2"), 0);
}

// Counts its destruction, to see which lists free their questions.
class TCountedQuest : public TRadioQuest {
 public:
  explicit TCountedQuest(int& destroyed) : destroyed_(destroyed) {}
  ~TCountedQuest() override { ++destroyed_; }

 private:
  // A reference to the test's counter, which has to outlive each question that refers to it.
  int& destroyed_;
};

TEST_F(ModelTest, QuestionListOwnershipAndBounds) {
  int destroyed = 0;
  // Raw pointers, because the first list only borrows the questions and the second takes them
  // over.
  auto* a = new TCountedQuest(destroyed);
  auto* b = new TCountedQuest(destroyed);
  {
    TQuestionList selection(false);
    selection.Add(a);
    // Inserting at 0 puts b ahead of a, so the deletion below removes b from the list and leaves
    // a.
    selection.Insert(0, b);
    EXPECT_EQ(selection.Item(0), b);
    selection.Delete(0);
    EXPECT_EQ(selection.Count(), 1);
    EXPECT_THROW(selection.Item(1), EListError);
    EXPECT_THROW(selection.Delete(-1), EListError);
  }
  // Neither Delete nor the end of the borrowing list has freed a question, so both can go into the
  // owner.
  EXPECT_EQ(destroyed, 0);
  {
    TQuestionList owner;
    owner.Add(a);
    // Position -1 appends, which puts b at 1.
    owner.Insert(-1, b);
    EXPECT_EQ(owner.Item(1), b);
    // An owning list frees a at once; b follows when the list goes out of scope.
    owner.Delete(0);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST_F(ModelTest, RejectedInsertLeavesTheQuestionWithTheCaller) {
  int destroyed = 0;
  auto question = std::make_unique<TCountedQuest>(destroyed);
  TQuestionList owner;
  // Position 1 is past the end of an empty list, and -2 is below the -1 that means append. The
  // unique_ptr still owns the question, so a list that kept or freed it before throwing would
  // cause a double delete.
  EXPECT_THROW(owner.Insert(1, question.get()), EListError);
  EXPECT_THROW(owner.Insert(-2, question.get()), EListError);
  EXPECT_EQ(owner.Count(), 0);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(ModelTest, ContentJoinsTextAndKeepsLinks) {
  TQuestionContent content;
  EXPECT_EQ(content.AddText("a"), 0);
  // Text added next to text joins the same item, so the index stays 0. The link ends that item,
  // and "c" starts a new one at 2.
  EXPECT_EQ(content.AddText("b"), 0);
  EXPECT_EQ(content.AddAnswerLink(0), 1);
  EXPECT_EQ(content.AddText("c"), 2);
  ASSERT_EQ(content.Count(), 3);
  EXPECT_EQ(dynamic_cast<const TStrItm&>(content.Item(0)).Text, "ab");
  EXPECT_EQ(dynamic_cast<const TAnswLinkItm&>(content.Item(1)).AnswerIndex, 0);
  EXPECT_EQ(dynamic_cast<const TStrItm&>(content.Item(2)).Text, "c");
  // The link adds nothing to the plain text.
  EXPECT_EQ(content.PlainText(), "abc");
  EXPECT_THROW(content.Item(3), EListError);
}

TEST_F(ModelTest, NewAnswerLinksIntoAFreeFormatBody) {
  auto q = MakeQuestion(2);
  // Must be set before the answers are added, since NewAnswer puts the link at the current end of
  // the body. The items here are x, link 0, y and link 1.
  q->FreeFormat = true;
  q->Content.AddText("x");
  AddAnswer(*q, 1);
  q->Content.AddText("y");
  AddAnswer(*q, 1);
  ASSERT_EQ(q->Content.Count(), 4);
  EXPECT_EQ(dynamic_cast<const TAnswLinkItm&>(q->Content.Item(3)).AnswerIndex, 1);

  auto custom = MakeQuestion(2);
  AddAnswer(*custom, 1);
  EXPECT_EQ(custom->Content.Count(), 0);
}

TEST_F(ModelTest, HasText) {
  struct Case {
    const char* text;
    bool has;
  } cases[] = {{"", false}, {" \t\r\n ", false}, {"<img src=\"a.gif\"/>", true}, {" x ", true}};
  TAnswer a;
  for (const Case& c : cases) {
    a.Text = c.text;
    // Markup counts as text, so an answer holding just an image has some; blanks, tabs and line
    // breaks alone do not.
    EXPECT_EQ(a.HasText(), c.has) << c.text;
  }
}

TEST_F(ModelTest, QuestionsWithoutAnswers) {
  struct Case {
    int32_t kind;
    bool complete;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}};
  for (const Case& c : cases) {
    for (int32_t fixed : {-1, 3}) {
      auto q = MakeQuestion(c.kind, fixed);
      q->Reset();
      EXPECT_EQ(q->MaxRating, fixed == -1 ? 0 : 3);
      q->Update();
      // Kinds 0 and 1 need a choice, so they stay incomplete without answers. The kinds with
      // blanks have none left to fill, so they are complete and earn the fixed rating in full.
      EXPECT_EQ(q->Complete, c.complete) << c.kind << " " << fixed;
      EXPECT_EQ(q->Rating, c.complete && fixed != -1 ? 3 : 0) << c.kind << " " << fixed;
    }
  }
}

TEST_F(ModelTest, RatingSumsBeyondInt32AreHeldInRange) {
  struct Case {
    int32_t kind;
    const char* right;
    const char* input;  // fits the right attribute
  } cases[] = {{1, nullptr, "1"}, {2, "\\*", "x"}, {3, "1", "1"}, {4, "a", "a"}};
  const int32_t big = 2000000000;
  struct Sum {
    std::vector<int32_t> ratings;
    // Two big ratings make 4000000000, which is held at INT32_MAX. The second sum is limited only
    // at the end: limiting after the second rating would leave 147483647 instead of 2000000000.
    int32_t total;
  } sums[] = {{{big, big}, INT32_MAX}, {{big, big, -big}, big}};
  for (const Case& c : cases)
    for (const Sum& s : sums) {
      auto q = MakeQuestion(c.kind);
      for (int32_t r : s.ratings)
        AddAnswer(*q, r, c.right);
      q->Reset();
      EXPECT_EQ(q->MaxRating, s.total) << c.kind;
      for (size_t i = 0; i < s.ratings.size(); ++i)
        q->SetAnswerInput(std::to_string(i), c.input);
      q->Update();
      EXPECT_EQ(q->Rating, s.total) << c.kind;
      EXPECT_TRUE(q->Complete) << c.kind;
      // Rating and maximum are equal here, so the percentage must be 100 even for values where a
      // 32-bit multiplication by 100 would overflow.
      EXPECT_EQ(q->InPercent, 100) << c.kind;
    }
}

}  // namespace
}  // namespace nimbrel::testing
