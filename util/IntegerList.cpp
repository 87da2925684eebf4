/*
 * Keeps int32 values in one vector in the order they were added. Reads and writes by position are
 * checked first, since the vector's own indexing is not, and a search gives the first match or -1.
 */
#include "util/IntegerList.h"

#include <algorithm>

#include "util/Errors.h"

namespace nimbrel {

int32_t TIntegerList::Add(int32_t value) {
  values_.push_back(value);
  return Count() - 1;
}

int32_t TIntegerList::Items(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return values_[i];
}

void TIntegerList::SetItem(int32_t i, int32_t value) {
  if (i < 0 || i >= Count()) throw EListError(i);
  values_[i] = value;
}

int32_t TIntegerList::IndexOf(int32_t value) const {
  auto it = std::find(values_.begin(), values_.end(), value);
  return it == values_.end() ? -1 : static_cast<int32_t>(it - values_.begin());
}

}  // namespace nimbrel
