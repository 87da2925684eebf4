/*
 * Judges a question whose options are ticked independently. CheckRight needs every tick to match
 * what is expected, while CalcRating adds the ratings of ticked options: with options rated 2 and
 * 3 and only the first ticked, right is false yet the sum is 2.
 */
#include "questions/CheckQuest.h"

#include "questions/RadioQuest.h"

namespace nimbrel {

std::unique_ptr<TQuestion> TCheckQuest::Create() {
  return std::make_unique<TCheckQuest>();
}

int32_t TCheckQuest::CalcMaxRating() {
  return SumOfAnswerRatings();
}

void TCheckQuest::CheckRight(bool& right, bool& complete) {
  right = false;
  complete = false;
  if (Answers.Count() == 0) return;
  right = true;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    // A positive rating makes the option expected whatever its right mark says.
    const bool expected = answer.Rating > 0 || HasRightMark(answer);
    const bool chosen = IsChosen(answer);
    if (chosen) complete = true;
    // The loop runs on after a mismatch, since a later tick must still set complete.
    if (chosen != expected) right = false;
  }
}

void TCheckQuest::CalcRating(int32_t& rating, bool& complete) {
  rating = 0;
  complete = false;
  int64_t sum = 0;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    if (!IsChosen(answer)) continue;
    // Set before the zero check, so a voided question still counts as complete.
    complete = true;
    // Ticking an option rated 0 voids the whole question.
    if (answer.Rating == 0) return;
    sum += answer.Rating;
  }
  rating = ClampRating(sum);
}

void RegisterCheckQuest(TQuestionManager& manager) {
  manager.RegisterKind(&TCheckQuest::Create, KindCode(TQuestionKind::Check));
}

}  // namespace nimbrel
