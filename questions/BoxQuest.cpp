#include "questions/BoxQuest.h"

#include "engine/TextTools.h"

namespace nimbrel {

namespace {

bool IsBlank(const std::string& text) {
  return Trim(text).empty();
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
  int32_t sum = 0;
  for (int32_t i = 0; i < Answers.Count(); ++i)
    sum += Answers.Item(i).Rating;
  return sum;
}

void TBoxQuest::CheckRight(bool& right, bool& complete) {
  right = true;
  complete = true;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    if (IsBlank(answer.Input)) {
      right = false;
      complete = false;
      return;
    }
    if (!SameChoice(answer.Input, answer.Right)) right = false;
  }
}

void TBoxQuest::CalcRating(int32_t& rating, bool& complete) {
  rating = 0;
  complete = true;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    if (IsBlank(answer.Input)) {
      rating = 0;
      complete = false;
      return;
    }
    if (SameChoice(answer.Input, answer.Right)) rating += answer.Rating;
  }
}

void RegisterBoxQuest(TQuestionManager& manager) {
  manager.RegisterKind(&TBoxQuest::Create, 4);
}

}  // namespace nimbrel
