/*
 * Scores messages against a question or section, picks the best fit and writes its text between
 * two marker lines.
 */
#include "engine/Messages.h"

#include "engine/Section.h"
#include "questions/Question.h"
#include "util/Errors.h"

namespace nimbrel {

int32_t TTestMessage::Score(const TTestObject& target) const {
  const bool fitsKind = TargetKind == tkSection
                            ? dynamic_cast<const TSection*>(&target) != nullptr
                            : dynamic_cast<const TQuestion*>(&target) != nullptr;
  if (!fitsKind) return 0;
  // An empty list counts 1, a hit 2 and a miss 0, and a miss in either part rejects the message: a
  // named level with open targets gives 2 + 1 = 3.
  const int32_t levelPart =
      Levels.Count() == 0 ? 1 : (Levels.IndexOf(target.ResultLevel()) >= 0 ? 2 : 0);
  const int32_t targetPart = Ids.Count() == 0 ? 1 : (Ids.IndexOf(target.Index) >= 0 ? 2 : 0);
  return levelPart > 0 && targetPart > 0 ? levelPart + targetPart : 0;
}

void TTestMessage::WriteMessage(TLineList& lines) const {
  lines.Add("<message-out>");
  lines.Add(Text);
  lines.Add("</message-out>");
}

TTestMessage* TMessagesList::FindFor(const TTestObject& target) const {
  TTestMessage* candidate = nullptr;
  // The lowest score a fitting message can have, so a 0 is never taken.
  int32_t best = 2;
  for (const auto& m : Entries()) {
    const int32_t score = m->Score(target);
    if (score >= best) {
      candidate = m.get();
      best = score;
    }
  }
  return candidate;
}

}  // namespace nimbrel
