#pragma once
// Mark profiles: a table of percentage thresholds with one mark each.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/OwningList.h"

namespace nimbrel {

struct TMarkElement {
  int32_t Value = 0;  // threshold, a percentage
  std::string Text;   // the mark
};

class TMarkElementList {
 public:
  int32_t Add(int32_t value, std::string text);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TMarkElement& Items(int32_t i) const;

 private:
  std::vector<TMarkElement> items_;
};

class TMarkProfile {
 public:
  std::string DefaultMark;
  TMarkElementList Elements;

  std::string MarkFor(int32_t percent) const;
};

class TMarkProfileList : public TOwningList<TMarkProfile> {};

}  // namespace nimbrel
