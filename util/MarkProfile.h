#pragma once
// Mark profiles: a table of percentage thresholds with one mark each.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

class TMarkProfileList {
 public:
  int32_t Add(std::unique_ptr<TMarkProfile> profile);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TMarkProfile* Items(int32_t i) const;

 private:
  std::vector<std::unique_ptr<TMarkProfile>> items_;
};

}  // namespace nimbrel
