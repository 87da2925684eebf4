#pragma once
// Shared set-up of the question tests: fixed decimal separator, scripted randomness,
// and questions built the way the parser builds them.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "questions/Question.h"
#include "util/LocaleInfo.h"
#include "util/Random.h"

namespace nimbrel::testing {

// The tests compare texts by the rules of a Russian user's locale, whatever the machine's.
inline const bool kUserLocaleFixed = [] {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("ru", "RU"), status);
  return U_SUCCESS(status);
}();

// Hands out a script of values and counts the reseeds.
class TScriptedRandom : public TRandomSource {
 public:
  explicit TScriptedRandom(std::deque<uint32_t> script, int* reseeds = nullptr)
      : script_(std::move(script)), reseeds_(reseeds) {}
  uint32_t Below(uint32_t n) override {
    EXPECT_FALSE(script_.empty()) << "draw beyond the script";
    if (script_.empty()) return 0;
    uint32_t v = script_.front();
    script_.pop_front();
    EXPECT_LT(v, n);
    return v % n;
  }
  void Reseed() override {
    if (reseeds_) ++*reseeds_;
  }

 private:
  std::deque<uint32_t> script_;
  int* reseeds_;
};

class QuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLocaleFormatsOverride(TLocaleFormats{".", "%d.%m.%Y", "%H:%M:%S"});
    SetRandomSource(std::make_unique<TSeededRandom>(7));
  }
  void TearDown() override {
    SetLocaleFormatsOverride(std::nullopt);
    SetRandomSource(nullptr);
  }
};

// A question of the kind from the program's registry.
inline std::unique_ptr<TQuestion> MakeQuestion(int32_t kind, int32_t fixedRating = -1) {
  TQuestionClass create = QuestionManager().FindKind(kind);
  if (!create) throw std::runtime_error("kind not registered");
  std::unique_ptr<TQuestion> q = create();
  q->FixedRating = fixedRating;
  return q;
}

// An answer as the parser adds it; a null right means the attribute is absent.
inline TAnswer& AddAnswer(TQuestion& q, int32_t rating, const char* right = nullptr,
                          const std::string& text = "") {
  TAnswer& a = q.NewAnswer();
  a.Rating = rating;
  if (right) a.SetRight(right);
  a.Text = text;
  return a;
}

// One case of a question of two blanks: the inputs given and the outcome expected.
struct TTwoBlankCase {
  int32_t fixedRating;
  const char* first;
  const char* second;
  int32_t rating;
  bool complete;
};

// Rates each case on a fresh question of the kind with two blanks (rating, right) and checks
// the maximum (the fixed rating, else both ratings), the rating and completeness.
inline void ExpectTwoBlankRates(int32_t kind, std::pair<int32_t, const char*> blank0,
                                std::pair<int32_t, const char*> blank1,
                                const std::vector<TTwoBlankCase>& cases) {
  for (const TTwoBlankCase& c : cases) {
    auto q = MakeQuestion(kind, c.fixedRating);
    AddAnswer(*q, blank0.first, blank0.second);
    AddAnswer(*q, blank1.first, blank1.second);
    q->Reset();
    EXPECT_EQ(q->MaxRating, c.fixedRating == -1 ? blank0.first + blank1.first : c.fixedRating);
    q->SetAnswerInput("0", c.first);
    q->SetAnswerInput("1", c.second);
    q->Update();
    EXPECT_EQ(q->Rating, c.rating) << c.fixedRating << " " << c.first << "/" << c.second;
    EXPECT_EQ(q->Complete, c.complete) << c.fixedRating << " " << c.first << "/" << c.second;
  }
}

}  // namespace nimbrel::testing
