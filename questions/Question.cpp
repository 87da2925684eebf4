/*
 * Holds the behaviour common to the question kinds: the lists of answers and body pieces, the
 * start of a run, the choice of rating rule and the registry that maps a kind code to a factory.
 * Prepare clears the old inputs and fixes the display order, SetAnswerInput then stores what the
 * taker gives, and Evaluate turns it into a rating through the kind's own CheckRight or
 * CalcRating. Answers are known by their position in Answers; Order and the links in Content hold
 * these numbers, not pointers.
 */
#include "questions/Question.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "questions/BoxQuest.h"
#include "questions/CheckQuest.h"
#include "questions/NumberQuest.h"
#include "questions/RadioQuest.h"
#include "questions/TextQuest.h"
#include "util/Errors.h"
#include "util/Random.h"
#include "util/TextTools.h"

namespace nimbrel {

// ---- answers ----

bool TAnswer::HasText() const {
  for (char c : Text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
  return false;
}

std::unique_ptr<TAnswer> TAnswer::Create() {
  return std::make_unique<TAnswer>();
}

int32_t TAnswerList::Add(std::unique_ptr<TAnswer> answer) {
  items_.push_back(std::move(answer));
  return Count() - 1;
}

// A const list still hands out a modifiable answer, because the vector holds pointers and
// constness stops there.
TAnswer& TAnswerList::Item(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return *items_[i];
}

// ---- question body ----

int32_t TQuestionContent::AddText(const std::string& text) {
  if (!items_.empty()) {
    if (auto* last = dynamic_cast<TStrItm*>(items_.back().get())) {
      last->Text += text;
      return Count() - 1;
    }
  }
  items_.push_back(std::make_unique<TStrItm>(text));
  return Count() - 1;
}

int32_t TQuestionContent::AddAnswerLink(int32_t answerNumber) {
  items_.push_back(std::make_unique<TAnswLinkItm>(answerNumber));
  return Count() - 1;
}

const TQuestContentItem& TQuestionContent::Item(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return *items_[i];
}

std::string TQuestionContent::PlainText() const {
  std::string out;
  for (const auto& item : items_)
    if (auto* str = dynamic_cast<const TStrItm*>(item.get())) out += str->Text;
  return out;
}

// ---- question ----

TQuestion::TQuestion() {
  MarkProfile = nullptr;
}

// A FixedRating other than -1 is all or nothing: with 5, a right question earns 5 and a wrong one
// 0, whatever the single answers are rated. Either way complete comes from the kind's own method.
void TQuestion::Evaluate(int32_t& rating, bool& complete) {
  if (FixedRating == -1) {
    CalcRating(rating, complete);
    return;
  }
  bool right = false;
  CheckRight(right, complete);
  rating = right ? FixedRating : 0;
}

int32_t TQuestion::Prepare() {
  const int32_t count = Answers.Count();
  for (int32_t i = 0; i < count; ++i) {
    TAnswer& answer = Answers.Item(i);
    answer.Input.clear();
    answer.Placed = false;
  }
  Order.Clear();
  Random().Reseed();
  if (RandomOrder && !FreeFormat) {
    for (int32_t n = 0; n < count; ++n) {
      // Draws again until it hits an answer not yet placed; at least one is left on each pass, so
      // the loop can end. With three answers, draws of 2, 2, 0, 1 give the order 2, 0, 1.
      int32_t pick;
      do {
        pick = static_cast<int32_t>(Random().Below(static_cast<uint32_t>(count)));
      } while (Answers.Item(pick).Placed);
      Order.Add(pick);
      Answers.Item(pick).Placed = true;
    }
  } else {
    for (int32_t i = 0; i < count; ++i)
      Order.Add(i);
  }
  return FixedRating != -1 ? FixedRating : CalcMaxRating();
}

void TQuestion::WriteDetails(TLineList&) {}

int32_t TQuestion::SumOfAnswerRatings() const {
  // Summed in 64 bits so that large ratings do not overflow before ClampRating brings the result
  // back to int32_t.
  int64_t sum = 0;
  for (int32_t i = 0; i < Answers.Count(); ++i)
    sum += Answers.Item(i).Rating;
  return ClampRating(sum);
}

TAnswer& TQuestion::NewAnswer() {
  int32_t number = Answers.Add(GetAnswerClass()());
  // FreeFormat must be set before the answers are added, since an answer made earlier gets no link
  // here.
  if (FreeFormat) Content.AddAnswerLink(number);
  return Answers.Item(number);
}

void TQuestion::SetAnswerInput(const std::string& answerNumber, const std::string& value) {
  std::optional<int32_t> number = TryStrToInt(answerNumber);
  if (!number || *number < 0 || *number >= Answers.Count()) return;
  Answers.Item(*number).Input = value;
  NotifyChanged();
}

// ---- registry ----

int32_t TQuestionManager::RegisterKind(TQuestionClass questionClass, int32_t kindCode) {
  entries_.emplace_back(questionClass, kindCode);
  return static_cast<int32_t>(entries_.size()) - 1;
}

TQuestionClass TQuestionManager::FindKind(int32_t kindCode) const {
  TQuestionClass found = nullptr;
  for (const auto& [questionClass, code] : entries_)
    if (code == kindCode) found = questionClass;
  return found;
}

TQuestionManager& QuestionManager() {
  // Built on first use, with every kind registered by its own unit; calling the units'
  // registration functions from here keeps the linker from dropping them.
  static TQuestionManager manager = [] {
    TQuestionManager m;
    RegisterRadioQuest(m);
    RegisterCheckQuest(m);
    RegisterTextQuest(m);
    RegisterNumberQuest(m);
    RegisterBoxQuest(m);
    return m;
  }();
  return manager;
}

}  // namespace nimbrel
