#pragma once
// The single-choice question, and what both choice kinds share.
#include "questions/Question.h"

namespace nimbrel {

// The option was ticked: its input is exactly "1".
bool IsChosen(const TAnswer& answer);
// The right attribute, trimmed and in lower case, is "y".
bool HasRightMark(const TAnswer& answer);

class TRadioQuest : public TQuestion {
 public:
  static std::unique_ptr<TQuestion> Create();

  bool GetInputAttributes(TAttributePairs&) override { return false; }
  bool GetInputContent(TLineList&) override { return false; }
  std::string GetTypeName() const override { return "single"; }
  int32_t GetKindCode() const override { return KindCode(TQuestionKind::Single); }
  TAnswerClass GetAnswerClass() const override { return &TAnswer::Create; }
  int32_t CalcMaxRating() override;
  void CheckRight(bool& right, bool& complete) override;
  void CalcRating(int32_t& rating, bool& complete) override;
};

void RegisterRadioQuest(TQuestionManager& manager);

}  // namespace nimbrel
