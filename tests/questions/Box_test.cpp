/*
 * Checks questions of kind 4, whose blanks are filled from a list: how the list is built from the
 * answers' right texts, how a choice is compared with them, and how filled blanks are rated.
 * Rating goes through the fixture's question, where Reset comes first, then the inputs, then
 * Update; Complete and Rating are read only after that.
 */
#include <gtest/gtest.h>

#include "QuestionFixture.h"
#include "questions/BoxQuest.h"

namespace nimbrel::testing {
namespace {

using BoxTest = QuestionTest;

std::vector<std::string> ValueList(std::vector<const char*> rights) {
  auto q = MakeQuestion(4);
  for (const char* r : rights)
    AddAnswer(*q, 1, r);
  TLineList lines;
  EXPECT_TRUE(q->GetInputContent(lines));
  return lines.Lines();
}

// Duplicates are found without regard to case, and the first spelling and position win: "paris",
// "Paris" leaves only "paris". A missing right text still yields an empty entry.
TEST_F(BoxTest, ValueListHoldsEachRightTextOnce) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ValueList({"Paris", "Rome", "Paris"}),
            (V{"<value>", "Paris", "</value>", "<value>", "Rome", "</value>"}));
  EXPECT_EQ(ValueList({"paris", "Paris"}), (V{"<value>", "paris", "</value>"}));
  EXPECT_EQ(ValueList({"Ж", "ж"}), (V{"<value>", "Ж", "</value>"}));
  EXPECT_EQ(ValueList({"A & B", "<b>"}),
            (V{"<value>", "A &amp; B", "</value>", "<value>", "&lt;b&gt;", "</value>"}));
  EXPECT_EQ(ValueList({nullptr}), (V{"<value>", "", "</value>"}));
  EXPECT_EQ(ValueList({}), V{});
}

// The line breaks matter because the page puts each value on a line of its own.
TEST_F(BoxTest, ChoicesCompareTrimmedWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"Paris", "\r\nparis\r\n", true}, {"A & B", "a & b", true},
               {"Москва", "МОСКВА", true},       {"Paris", "Pari", false},
               {"Paris", "Par is", false},       {"e", "é", false}};
  for (const Case& c : cases)
    EXPECT_EQ(SameChoice(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(BoxTest, Rates) {
  // A first column of -1 adds up the blanks' own ratings: a wrong first blank and a right "Rome"
  // give 0 + 2. With 5 it is all or nothing. An empty or blank input leaves the question
  // incomplete, rated 0.
  ExpectTwoBlankRates(4, {1, "Paris"}, {2, "Rome"},
                      {{-1, "Rome", "Rome", 2, true},
                       {-1, " ", "Paris", 0, false},
                       {-1, "Paris", "", 0, false},
                       {-1, "paris", "ROME", 3, true},
                       {5, "Paris", "Rome", 5, true},
                       {5, "Paris", "Paris", 0, true},
                       {5, "", "Rome", 0, false}});
}

TEST_F(BoxTest, BlankWithoutRightIsNeverRight) {
  auto q = MakeQuestion(4, 2);
  AddAnswer(*q, 0);
  q->Reset();
  q->SetAnswerInput("0", "");
  q->Update();
  EXPECT_FALSE(q->Complete);
  q->SetAnswerInput("0", "x");
  q->Update();
  EXPECT_TRUE(q->Complete);
  EXPECT_EQ(q->Rating, 0);
}

}  // namespace
}  // namespace nimbrel::testing
