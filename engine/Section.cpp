/*
 * Draws the questions a section shows and keeps their summed rating. Prepare fixes how many
 * questions each selection list may give, draws the common part of Selected and has ApplyLevel
 * append the part for the good level; SetLevel later replaces only that second part. Evaluate
 * rates the whole selection after it has changed, and otherwise only the questions reported
 * through MemberChanged. The Drawn flag sits on the questions of the test, so what one section has
 * drawn is passed over by the draws of others.
 */
#include "engine/Section.h"

#include <stdexcept>

#include "util/Errors.h"
#include "util/Random.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {
int32_t TakenFor(int32_t configured, const TIntegerList& list) {
  // Of 5 entries, a setting of 3 takes 3, while 0 and 8 both take all 5.
  return configured > 0 && configured <= list.Count() ? configured : list.Count();
}
}  // namespace

TSection::TSection(TQuestionList* testQuestions) : TestQuestions(testQuestions) {
  if (!testQuestions) throw std::invalid_argument("Not Assigned Questions");
}

TSection::~TSection() {
  // The questions belong to the test, so their links back to this section are cut before it goes.
  ReleaseSelected(0);
}

void TSection::Select(const TIntegerList& indexes, TQuestionList& destination, bool random,
                      int32_t& taken) {
  destination.Clear();
  std::vector<TQuestion*> candidates;
  candidates.reserve(indexes.Count());
  for (int32_t index : indexes.Values()) {
    TQuestion* q = TestQuestions->Item(index);
    if (!q->Drawn) candidates.push_back(q);
  }
  if (random) {
    // One uniform pick at a time among the candidates still remaining.
    while (!candidates.empty()) {
      const size_t pick = Random().Below(static_cast<uint32_t>(candidates.size()));
      destination.Add(candidates[pick]);
      // The last candidate fills the gap: from A, B, C, picking A leaves C, B.
      candidates[pick] = candidates.back();
      candidates.pop_back();
    }
  } else {
    for (TQuestion* q : candidates)
      destination.Add(q);
  }
  // Lowers the caller's field, so CountFor reports what was really drawn: 5 wanted and 3 found
  // gives 3.
  if (destination.Count() < taken) taken = destination.Count();
  while (destination.Count() > taken && destination.Count() > 0)
    destination.Delete(destination.Count() - 1);
  // Marked only after the draw, so an index listed twice in one list can be drawn twice; Evaluate
  // allows for that.
  for (int32_t i = 0; i < destination.Count(); ++i)
    destination.Item(i)->Drawn = true;
}

void TSection::SelectionChanged() {
  rateAll_ = true;
  // A full rating covers the single changes, and the pointers may name questions about to leave
  // the selection.
  changed_.clear();
  NotifyChanged();
}

void TSection::ReleaseSelected(int32_t from) {
  for (int32_t i = from; i < Selected.Count(); ++i) {
    TQuestion* q = Selected.Item(i);
    if (q->Container == this) {
      q->Container = nullptr;
      q->ChangePending = false;
    }
  }
}

void TSection::MemberChanged(TTestObject& question) {
  if (!rateAll_) changed_.push_back(&question);
  NotifyChanged();
}

void TSection::ApplyLevel() {
  SelectionChanged();
  // The first AlloutTaken entries stay. The others are released while Selected still lists them,
  // then deleted from the end.
  ReleaseSelected(AlloutTaken);
  while (Selected.Count() > AlloutTaken && Selected.Count() > 0)
    Selected.Delete(Selected.Count() - 1);
  // Select empties its destination, so drawing straight into Selected would lose the common part.
  TQuestionList part(false);
  switch (Level) {
    case rlGood:
      Select(Goodout, part, GoodoutRandom, GoodoutTaken);
      break;
    case rlMiddle:
      Select(Midlout, part, MidloutRandom, MidloutTaken);
      break;
    case rlBad:
      Select(Badout, part, BadoutRandom, BadoutTaken);
      break;
    default:
      break;
  }
  for (int32_t i = 0; i < part.Count(); ++i)
    Selected.Add(part.Item(i));
}

void TSection::SetLevel(int32_t level) {
  const int32_t newLevel = level == -1 ? rlGood : level;
  if (newLevel == Level) return;
  Level = newLevel;
  ApplyLevel();
}

int32_t TSection::CountFor(int32_t level) const {
  // For a level not drawn yet this uses the number set by Prepare, which a later draw may lower.
  switch (level) {
    case rlGood:
      return AlloutTaken + GoodoutTaken;
    case rlMiddle:
      return AlloutTaken + MidloutTaken;
    case rlBad:
      return AlloutTaken + BadoutTaken;
    default:
      return AlloutTaken;
  }
}

int32_t TSection::Prepare() {
  AnsweredCount = 0;
  AlloutTaken = TakenFor(AlloutCount, Allout);
  MidloutTaken = TakenFor(MidloutCount, Midlout);
  BadoutTaken = TakenFor(BadoutCount, Badout);
  GoodoutTaken = TakenFor(GoodoutCount, Goodout);
  SelectionChanged();
  ReleaseSelected(0);
  // Drawn first, so a question named in both the common and a level list lands in the common part.
  Select(Allout, Selected, AlloutRandom, AlloutTaken);
  // Set directly because SetLevel returns early when the level is already good, and nothing would
  // be drawn.
  Level = rlGood;
  ApplyLevel();
  int64_t max = 0;
  for (int32_t i = 0; i < Selected.Count(); ++i)
    max += Selected.Item(i)->MaxRating;
  return ClampRating(max);
}

void TSection::Evaluate(int32_t& rating, bool& complete) {
  auto add = [this](TTestObject& q) {
    // Records the share added to the sums, so a later update can subtract exactly that. An open
    // question adds 0.
    q.SummedComplete = q.Complete;
    q.SummedRating = q.Complete ? q.Rating : 0;
    sum_ += q.SummedRating;
    answered_ += q.SummedComplete ? 1 : 0;
  };
  if (rateAll_) {
    // With the links cleared first, meeting this section again in the loop below proves a
    // duplicate.
    for (int32_t i = 0; i < Selected.Count(); ++i)
      Selected.Item(i)->Container = nullptr;
    sum_ = 0;
    answered_ = 0;
    bool listedTwice = false;
    for (int32_t i = 0; i < Selected.Count(); ++i) {
      TQuestion* q = Selected.Item(i);
      if (q->Container == this) listedTwice = true;
      q->Container = this;
      q->ChangePending = false;
      q->Update();
      add(*q);
    }
    // A question listed twice counts twice; its one record cannot say so, so such a
    // section is always rated in full.
    rateAll_ = listedTwice;
  } else {
    for (TTestObject* q : changed_) {
      q->ChangePending = false;
      if (q->Container != this) continue;
      // With a sum of 10, a question going from 3 to 5 gives 10 - 3 + 5 = 12.
      sum_ -= q->SummedRating;
      answered_ -= q->SummedComplete ? 1 : 0;
      q->Update();
      add(*q);
    }
  }
  changed_.clear();
  AnsweredCount = answered_;
  rating = ClampRating(sum_);
  // An empty selection is complete at once, since 0 equals 0.
  complete = AnsweredCount == Selected.Count();
}

void TSection::WriteDetails(TLineList& lines) {
  lines.Add("<questions>");
  WriteValueElement(lines, "count", Selected.Count());
  WriteValueElement(lines, "answered", AnsweredCount);
  lines.Add("</questions>");
}

void TSection::WriteHead(TLineList& lines) {
  lines.Add("<section-out number=\"" + std::to_string(Index + 1) + "\" id=\"" +
            std::to_string(Index) + "\" >");
  if (!Name.empty()) WriteValueElement(lines, "section-name", EscapeXml(Name));
  WriteSummary(lines);
}

void TSection::WriteTail(TLineList& lines) {
  lines.Add("</section-out>");
}

}  // namespace nimbrel
