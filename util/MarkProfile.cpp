/*
 * Picks the mark of the highest threshold that a percentage reaches.
 */
#include "util/MarkProfile.h"

#include "util/Errors.h"

namespace nimbrel {

int32_t TMarkElementList::Add(int32_t value, std::string text) {
  items_.push_back({value, std::move(text)});
  return Count() - 1;
}

const TMarkElement& TMarkElementList::Items(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return items_[i];
}

std::string TMarkProfile::MarkFor(int32_t percent) const {
  const TMarkElement* best = nullptr;
  // Starting from 0 means a threshold of 0 or less is never chosen. With thresholds 50 and 80, 79
  // gives the mark of 50 and 49 gives DefaultMark.
  int32_t bestValue = 0;
  for (int32_t i = 0; i < Elements.Count(); ++i) {
    const TMarkElement& e = Elements.Items(i);
    if (e.Value <= percent && e.Value > bestValue) {
      best = &e;
      bestValue = e.Value;
    }
  }
  return best ? best->Text : DefaultMark;
}

}  // namespace nimbrel
