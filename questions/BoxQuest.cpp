/*
 * Lists and scores a question whose answers are blanks filled from a list of texts. CheckRight and
 * CalcRating hand the same test, ChoiceFits, to CheckBlanks and RateBlanks, so both judge a blank
 * alike.
 */
#include "questions/BoxQuest.h"

#include "util/TextTools.h"

namespace nimbrel {

namespace {

bool IsBlank(const std::string& text) {
  return Trim(text).empty();
}

// A blank left on the empty first entry makes the question incomplete.
bool ChoiceFits(const TAnswer& answer, bool& blank) {
  blank = IsBlank(answer.Input);
  // An empty input never fits, even when the right text is empty too.
  return !blank && SameChoice(answer.Input, answer.Right);
}

}  // namespace

bool SameChoice(std::string_view a, std::string_view b) {
  return SameTextLocale(Trim(a), Trim(b));
}

std::unique_ptr<TQuestion> TBoxQuest::Create() {
  return std::make_unique<TBoxQuest>();
}

bool TBoxQuest::GetInputContent(TLineList& lines) {
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const std::string v = EscapeXml(Answers.Item(i).Right);
    bool known = false;
    // Both sides are escaped here, as the list holds escaped text; "Paris" followed by "paris"
    // gives one entry, spelt as the first.
    for (const std::string& line : lines.Lines())
      if (SameTextLocale(line, v)) {
        known = true;
        break;
      }
    if (known) continue;
    lines.Add("<value>");
    lines.Add(v);
    lines.Add("</value>");
  }
  return true;
}

int32_t TBoxQuest::CalcMaxRating() {
  return SumOfAnswerRatings();
}

void TBoxQuest::CheckRight(bool& right, bool& complete) {
  CheckBlanks(ChoiceFits, right, complete);
}

void TBoxQuest::CalcRating(int32_t& rating, bool& complete) {
  RateBlanks(ChoiceFits, rating, complete);
}

void RegisterBoxQuest(TQuestionManager& manager) {
  manager.RegisterKind(&TBoxQuest::Create, KindCode(TQuestionKind::Box));
}

}  // namespace nimbrel
