#pragma once
// The drop-down question: each answer is a blank filled by choosing one of the right texts.
#include <string_view>

#include "questions/Question.h"

namespace nimbrel {

// Equal after trimming, without regard to case by the user's locale.
bool SameChoice(std::string_view a, std::string_view b);

class TBoxQuest : public TQuestion {
 public:
  static std::unique_ptr<TQuestion> Create();

  bool GetInputAttributes(TAttributePairs&) override { return false; }
  // The value list: every distinct right text once, in order of first occurrence.
  bool GetInputContent(TLineList& lines) override;
  std::string GetTypeName() const override { return "box"; }
  int32_t GetKindCode() const override { return KindCode(TQuestionKind::Box); }
  TAnswerClass GetAnswerClass() const override { return &TAnswer::Create; }
  int32_t CalcMaxRating() override;
  void CheckRight(bool& right, bool& complete) override;
  void CalcRating(int32_t& rating, bool& complete) override;
};

void RegisterBoxQuest(TQuestionManager& manager);

}  // namespace nimbrel
