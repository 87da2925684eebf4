/*
 * Checks how number questions read text, take a range from the right text and rate what was typed.
 * The fixture sets "." as the decimal separator before each test and drops the override
 * afterwards, so a test may switch to "," without restoring it. The early tests call the
 * conversion, SetRight and InRange directly; the last two go through a whole question, where Reset
 * comes before the inputs and Update after them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "QuestionFixture.h"
#include "questions/NumberQuest.h"

namespace nimbrel::testing {
namespace {

const char* const kRangeError =
    "Ошибка в сиснтаксисе. Правильный ответ должен быть задан в виде:\r\nчисло1..число2";

using NumberTest = QuestionTest;

TEST_F(NumberTest, NumberText) {
  struct Case {
    const char* separator;
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {".", "5", 5},         {".", " 7 ", 7},      {".", "\t-10\r\n", -10}, {".", "+5", 5},
      {".", "5.0", 5},       {".", "4.99", 4.99},  {".", "1e3", 1000},      {".", "2.5E+1", 25},
      {".", "1e-2", 0.01},   {".", "007", 7},      {".", "", {}},           {".", "   ", {}},
      {".", "7 apples", {}}, {".", "5,0", {}},     {".", "5.", {}},         {".", ".5", {}},
      {".", "1e", {}},       {".", "e5", {}},      {".", "--1", {}},        {".", "+", {}},
      {".", "1 000", {}},    {".", "0x10", {}},    {".", "1e999", {}},      {".", "inf", {}},
      {".", "5\xff", {}},    {".", "\u00a05", {}}, {",", "5,0", 5},         {",", "-2,5", -2.5},
      {",", "5.0", {}},      {",", "1,5e1", 15},
  };
  for (const Case& c : cases) {
    // The separator belongs to the case: "5,0" is no number under "." but gives 5 under ",".
    SetLocaleFormatsOverride(TLocaleFormats{c.separator, "%d.%m.%Y", "%H:%M:%S"});
    std::optional<double> v = TextToNumber(c.text);
    // This must stop the test on a mismatch, because the next check dereferences both optionals.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << '"' << c.text << "\" with " << c.separator;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    }
  }
}

TEST_F(NumberTest, RightAttributeGivesTheRange) {
  struct Case {
    const char* right;
    // The bounds are kept in the order written: "2..1" gives low 2 and high 1, not a swapped pair.
    double low, high;
  } cases[] = {{"5", 5, 5},        {"-10..-2", -10, -2},   {"2..1", 2, 1},
               {" 1 .. 2 ", 1, 2}, {"1.5..2.5", 1.5, 2.5}, {"-1e1..1E1", -10, 10}};
  for (const Case& c : cases) {
    TNumberAnswer a;
    a.SetRight(c.right);
    EXPECT_EQ(a.Right, c.right);
    EXPECT_DOUBLE_EQ(a.Low, c.low) << c.right;
    EXPECT_DOUBLE_EQ(a.High, c.high) << c.right;
  }
}

TEST_F(NumberTest, MalformedRangeFails) {
  for (const char* right : {"..5", "5..", "abc", "1..2..3", "5,5", "", "..", "1...2", "1 2"}) {
    TNumberAnswer a;
    EXPECT_THAT([&] { a.SetRight(right); },
                ::testing::ThrowsMessage<std::runtime_error>(kRangeError))
        << right;
  }
  // The decimal separator applies inside a range too, while the ".." between the bounds stays the
  // same.
  SetLocaleFormatsOverride(TLocaleFormats{",", "%d.%m.%Y", "%H:%M:%S"});
  TNumberAnswer a;
  EXPECT_THROW(a.SetRight("1.5"), std::runtime_error);
  // The same answer is used again, so a failed SetRight must not keep a later good one from
  // working.
  EXPECT_NO_THROW(a.SetRight("1,5..2"));
}

TEST_F(NumberTest, InRange) {
  struct Case {
    const char* right;  // nullptr: no right attribute
    const char* input;
    bool inRange, notANumber;
  } cases[] = {
      {"5", "5", true, false},         {"5", "5.0", true, false},
      {"5", "4.99", false, false},     {"5", "5.01", false, false},
      {"-10..-2", "-10", true, false}, {"-10..-2", "-5", true, false},
      {"-10..-2", "-2", true, false},  {"-10..-2", "-1", false, false},
      {"2..1", "1", false, false},     {"2..1", "2", false, false},
      {"2..1", "1.5", false, false},   {"7", " 7 ", true, false},
      {"7", "7 apples", false, true},  {"7", "", false, true},
      {"7", "  ", false, true},        {nullptr, "0", true, false},
      {nullptr, "1", false, false},
  };
  TNumberQuest q;
  for (const Case& c : cases) {
    // Without a right attribute the fresh answer's own bounds apply: 0 lies in range and 1 does
    // not.
    TNumberAnswer a;
    if (c.right) a.SetRight(c.right);
    a.Input = c.input;
    // Starts as the opposite of the expected flag, so InRange has to write it in both outcomes.
    bool notANumber = !c.notANumber;
    EXPECT_EQ(q.InRange(a, notANumber), c.inRange) << c.right << " / " << c.input;
    EXPECT_EQ(notANumber, c.notANumber) << c.right << " / " << c.input;
  }
}

TEST_F(NumberTest, Rates) {
  // With no fixed rating, "1" earns 3 and "99" earns nothing, giving 3 and complete. An empty or
  // non-numeric blank makes the question incomplete and the rating 0, even if the other blank is
  // right.
  ExpectTwoBlankRates(3, {3, "0..2"}, {4, "5"},
                      {{-1, "1", "99", 3, true},
                       {-1, "1", "", 0, false},
                       {-1, "", "5", 0, false},
                       {-1, "1", "5", 7, true},
                       {-1, "x", "5", 0, false},
                       {6, "1", "5", 6, true},
                       {6, "1", "99", 0, true},
                       {6, "1", "", 0, false}});
}

TEST_F(NumberTest, EmptyRangeStillCompletes) {
  auto q = MakeQuestion(3);
  // No number is both at least 2 and at most 1, so 1.5 is wrong, yet it is a number and completes
  // the question.
  AddAnswer(*q, 2, "2..1");
  q->Reset();
  q->SetAnswerInput("0", "1.5");
  q->Update();
  EXPECT_TRUE(q->Complete);
  EXPECT_EQ(q->Rating, 0);
}

}  // namespace
}  // namespace nimbrel::testing
