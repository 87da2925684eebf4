#pragma once
// An ordered list of int32 values.
#include <cstdint>
#include <vector>

namespace nimbrel {

class TIntegerList {
 public:
  int32_t Add(int32_t value);
  void Clear() { values_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  // A position outside the list fails with EListError.
  int32_t Items(int32_t i) const;
  void SetItem(int32_t i, int32_t value);
  int32_t IndexOf(int32_t value) const;

  const std::vector<int32_t>& Values() const { return values_; }

 private:
  std::vector<int32_t> values_;
};

}  // namespace nimbrel
