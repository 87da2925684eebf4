#pragma once
// The number question: each answer is a blank accepting a number or a range of numbers.
#include <optional>
#include <string_view>

#include "questions/Question.h"

namespace nimbrel {

// The text as a number in the user's regional format: blanks around, an optional sign,
// digits, an optional fraction after the locale's decimal separator, an optional exponent.
std::optional<double> TextToNumber(std::string_view text);

class TNumberAnswer : public TAnswer {
 public:
  static std::unique_ptr<TAnswer> Create();

  double Low = 0;
  double High = 0;

  // "number" or "number1..number2", split at the first "..".
  void SetRight(const std::string& text) override;
};

class TNumberQuest : public TQuestion {
 public:
  static std::unique_ptr<TQuestion> Create();

  bool GetInputAttributes(TAttributePairs&) override { return false; }
  bool GetInputContent(TLineList&) override { return false; }
  std::string GetTypeName() const override { return "number"; }
  int32_t GetKindCode() const override { return KindCode(TQuestionKind::Number); }
  TAnswerClass GetAnswerClass() const override { return &TNumberAnswer::Create; }
  int32_t CalcMaxRating() override;
  void CheckRight(bool& right, bool& complete) override;
  void CalcRating(int32_t& rating, bool& complete) override;

  // The answer's input lies in its range; notANumber tells an input that is no number.
  bool InRange(const TAnswer& answer, bool& notANumber) const;
};

void RegisterNumberQuest(TQuestionManager& manager);

}  // namespace nimbrel
