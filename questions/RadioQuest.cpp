/*
 * Rates a single-choice question by looking for answers whose input is "1", and supplies the tests
 * for a chosen option and for a right mark.
 */
#include "questions/RadioQuest.h"

#include "util/TextTools.h"

namespace nimbrel {

bool IsChosen(const TAnswer& answer) {
  return answer.Input == "1";
}

bool HasRightMark(const TAnswer& answer) {
  return LowerCase(Trim(answer.Right)) == "y";
}

std::unique_ptr<TQuestion> TRadioQuest::Create() {
  return std::make_unique<TRadioQuest>();
}

int32_t TRadioQuest::CalcMaxRating() {
  if (Answers.Count() == 0) return 0;
  // Starts from the first rating rather than 0, so ratings of -3 and -1 give -1.
  int32_t best = Answers.Item(0).Rating;
  for (int32_t i = 1; i < Answers.Count(); ++i)
    if (Answers.Item(i).Rating > best) best = Answers.Item(i).Rating;
  return best;
}

void TRadioQuest::CheckRight(bool& right, bool& complete) {
  right = false;
  complete = false;
  if (Answers.Count() == 0) return;
  right = true;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    if (!IsChosen(answer)) continue;
    complete = true;
    // A chosen option is wrong only with a Rating of 0 and no right mark, and one wrong choice
    // settles the result. With nothing chosen, right stays true and complete false.
    if (answer.Rating == 0 && !HasRightMark(answer)) {
      right = false;
      break;
    }
  }
}

void TRadioQuest::CalcRating(int32_t& rating, bool& complete) {
  rating = 0;
  complete = false;
  // With several chosen, the last one in list order counts.
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    if (!IsChosen(answer)) continue;
    rating = answer.Rating;
    complete = true;
  }
}

void RegisterRadioQuest(TQuestionManager& manager) {
  manager.RegisterKind(&TRadioQuest::Create, KindCode(TQuestionKind::Single));
}

}  // namespace nimbrel
