/*
 * Declares a question kind that supplies no input attributes or content of its own and is made
 * through Create once RegisterCheckQuest has given it to the manager.
 */
#pragma once
// The multiple-choice question.
#include "questions/Question.h"

namespace nimbrel {

class TCheckQuest : public TQuestion {
 public:
  static std::unique_ptr<TQuestion> Create();

  bool GetInputAttributes(TAttributePairs&) override { return false; }
  bool GetInputContent(TLineList&) override { return false; }
  std::string GetTypeName() const override { return "check"; }
  int32_t GetKindCode() const override { return KindCode(TQuestionKind::Check); }
  TAnswerClass GetAnswerClass() const override { return &TAnswer::Create; }
  int32_t CalcMaxRating() override;
  // Overwrites both flags; complete needs just one ticked option.
  void CheckRight(bool& right, bool& complete) override;
  void CalcRating(int32_t& rating, bool& complete) override;
};

void RegisterCheckQuest(TQuestionManager& manager);

}  // namespace nimbrel
