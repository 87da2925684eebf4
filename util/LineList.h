#pragma once
// An ordered list of text lines; its text form is every line followed by CR LF.
#include <string>
#include <vector>

namespace nimbrel {

class TLineList {
 public:
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  // Inserts before position; a position equal to Count appends.
  void Insert(int position, std::string line);
  void Clear() { lines_.clear(); }
  int Count() const { return static_cast<int>(lines_.size()); }
  // A position outside the list fails with EListError.
  const std::string& Item(int i) const;
  void AddStrings(const TLineList& other);
  // Replaces the lines by those of text (split at CR LF, LF or CR).
  void SetText(const std::string& text);
  // Every line followed by CR LF, the last one included.
  std::string Text() const;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace nimbrel
