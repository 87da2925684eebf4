/*
 * Rates an object and writes its result as XML lines. Reset takes the maximum from Prepare, and
 * Update then relies on it to turn the rating from Evaluate into a percentage and a mark.
 * WriteSummary prints what the last of these calls stored and calculates nothing itself.
 */
#include "util/TestObject.h"

#include <algorithm>
#include <climits>

#include "util/MarkProfile.h"
#include "util/TextTools.h"

namespace nimbrel {

int32_t ClampRating(int64_t sum) {
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t CalcPercent(int32_t rating, int32_t maxRating) {
  if (maxRating == 0) return 0;
  // In integers: a double quotient misses exact halves (23 of 40 gave 57.49999... and 57).
  int64_t num = static_cast<int64_t>(rating) * 100;
  // 64 bits hold the product by 100 and the negation of INT32_MIN.
  int64_t den = maxRating;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  int64_t quotient = num / den;
  int64_t rest = num % den;
  // Division truncates toward zero, so a negative rest is turned into a floor and a positive rest.
  // For -1 of 8, -12 rest -4 becomes -13 rest 4, an exact half, and the odd -13 moves up to -12.
  if (rest < 0) {
    rest += den;
    --quotient;
  }
  // Halves go to the even neighbour.
  if (2 * rest > den || (2 * rest == den && quotient % 2 != 0)) ++quotient;
  return static_cast<int32_t>(std::clamp<int64_t>(quotient, INT32_MIN, INT32_MAX));
}

void TTestObject::Reset() {
  Complete = false;
  Rating = 0;
  // A new run's first page is written before the first update; it must not carry the
  // percentage and mark of the run before.
  InPercent = 0;
  Mark.clear();
  MaxRating = Prepare();
}

void TTestObject::Update() {
  int32_t rating = 0;
  bool complete = false;
  Evaluate(rating, complete);
  Rating = rating;
  Complete = complete;
  InPercent = CalcPercent(Rating, MaxRating);
  Mark = MarkProfile ? MarkProfile->MarkFor(InPercent) : std::string();
}

void TTestObject::WriteSummary(TLineList& lines) {
  lines.Add("<summary>");
  WriteDetails(lines);
  lines.Add("<rating>");
  WriteValueElement(lines, "max", MaxRating);
  WriteValueElement(lines, "current", Rating);
  WriteValueElement(lines, "in-percent", InPercent);
  lines.Add("</rating>");
  // WriteValueElement does not escape, so the mark is escaped here.
  if (!Mark.empty()) WriteValueElement(lines, "mark", EscapeXml(Mark));
  lines.Add("</summary>");
}

int32_t TTestObject::ResultLevel() const {
  // Tested first, so 0 of 0 counts as good.
  if (Rating == MaxRating) return rlGood;
  if (Rating == 0) return rlBad;
  return rlMiddle;
}

void TTestObject::NotifyChanged() {
  if (Container && !ChangePending) {
    // Set before the call, so further notices stop here while one is waiting.
    ChangePending = true;
    Container->MemberChanged(*this);
  }
}

void WriteValueElement(TLineList& lines, const std::string& name, const std::string& value) {
  lines.Add("<" + name + ">");
  lines.Add(value);
  lines.Add("</" + name + ">");
}

void WriteValueElement(TLineList& lines, const std::string& name, int32_t value) {
  WriteValueElement(lines, name, std::to_string(value));
}

}  // namespace nimbrel
