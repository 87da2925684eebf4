/*
 * Checks how single-choice (kind 0) and check-box (kind 1) questions are rated. A table supplies
 * ratings, right marks and chosen answers, and one parameterised test plays each row through the
 * question: add the answers, Reset, set the inputs, Update, then compare. A separate test pins
 * down which input text counts as chosen.
 */
#include <gtest/gtest.h>

#include "QuestionFixture.h"

namespace nimbrel::testing {
namespace {

struct ChoiceCase {
  const char* name;
  int32_t kind;  // 0 single, 1 check
  int32_t fixedRating;
  std::vector<int32_t> ratings;
  std::vector<const char*> rights;  // per answer; nullptr: no right attribute
  std::vector<int> chosen;
  int32_t maxRating;
  int32_t rating;
  bool complete;
};

// With fixedRating -1 the answers' ratings count: single choice takes the chosen one, and its
// maximum is the highest. Check boxes add up, with the sum of all as maximum, but ticking an
// answer rated 0 voids the sum: 2 and 0 give 0. A fixed rating is all or nothing: the ticked set
// must equal the answers marked "y", in any case and with spaces trimmed, or rated above zero.
const ChoiceCase kChoiceCases[] = {
    {"single best of three", 0, -1, {0, 5, 2}, {}, {2}, 5, 2, true},
    {"single nothing chosen", 0, -1, {0, 5, 2}, {}, {}, 5, 0, false},
    {"single negative maximum", 0, -1, {-3, -1}, {}, {0}, -1, -3, true},
    {"single last chosen counts", 0, -1, {0, 5, 2}, {}, {1, 2}, 5, 2, true},
    {"check sum", 1, -1, {2, 3, 0}, {}, {0, 1}, 5, 5, true},
    {"check zero voids", 1, -1, {2, 3, 0}, {}, {0, 2}, 5, 0, true},
    {"check nothing ticked", 1, -1, {2, 3, 0}, {}, {}, 5, 0, false},
    {"check negative lowers", 1, -1, {2, -1}, {}, {0, 1}, 1, 1, true},
    {"check negative alone", 1, -1, {2, -1}, {}, {1}, 1, -1, true},
    {"check marks exactly", 1, 4, {0, 0, 0}, {"y", "Y", "n"}, {0, 1}, 4, 4, true},
    {"check mark missing", 1, 4, {0, 0, 0}, {"y", "Y", "n"}, {0}, 4, 0, true},
    {"check extra ticked", 1, 4, {0, 0, 0}, {"y", "Y", "n"}, {0, 1, 2}, 4, 0, true},
    {"check positive rating expected", 1, 4, {3, 0}, {"n", "y"}, {1}, 4, 0, true},
    {"check positive rating ticked", 1, 4, {3, 0}, {"n", "y"}, {0, 1}, 4, 4, true},
    // Nothing expected and nothing ticked: right, but not complete, so never counted.
    {"check mark words", 1, 4, {0, 0, 0}, {"yes", "1", ""}, {}, 4, 4, false},
    {"check negative with mark", 1, 4, {-1, 0}, {" y ", nullptr}, {0}, 4, 4, true},
    {"single trimmed mark", 0, 4, {0, 0}, {"n", " y"}, {1}, 4, 4, true},
    {"single unmarked", 0, 4, {0, 0}, {"n", " y"}, {0}, 4, 0, true},
    {"single negative is right", 0, 4, {-2, 0}, {}, {0}, 4, 4, true},
    {"single yes is no mark", 0, 4, {0}, {"yes"}, {0}, 4, 0, true},
    {"single fixed nothing chosen", 0, 4, {0, 0}, {"y", "n"}, {}, 4, 4, false},
};

// googletest finds this by name and prints the case name instead of the struct's raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class ChoiceTest : public QuestionTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, Rates) {
  const ChoiceCase& c = GetParam();
  auto q = MakeQuestion(c.kind, c.fixedRating);
  // rights may be shorter than ratings; the answers beyond its end get no right attribute.
  for (size_t i = 0; i < c.ratings.size(); ++i)
    AddAnswer(*q, c.ratings[i], i < c.rights.size() ? c.rights[i] : nullptr);
  q->Reset();
  EXPECT_EQ(q->MaxRating, c.maxRating);
  for (int i : c.chosen)
    q->SetAnswerInput(std::to_string(i), "1");
  q->Update();
  EXPECT_EQ(q->Rating, c.rating);
  EXPECT_EQ(q->Complete, c.complete);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) {
                           // googletest allows only letters, digits and underscores here, so
                           // "check sum" becomes check_sum. Names must stay distinct after that.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Input is compared untrimmed, unlike the right marks, so even "1 " leaves the question
// incomplete.
TEST_F(QuestionTest, OnlyExactlyOneIsChosen) {
  for (int32_t kind : {0, 1}) {
    auto q = MakeQuestion(kind);
    AddAnswer(*q, 3);
    q->Reset();
    for (const char* input : {"on", "1 ", "01", "true"}) {
      q->SetAnswerInput("0", input);
      q->Update();
      EXPECT_FALSE(q->Complete) << kind << " " << input;
      EXPECT_EQ(q->Rating, 0);
    }
  }
}

}  // namespace
}  // namespace nimbrel::testing
