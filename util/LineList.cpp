/*
 * Holds text lines in a vector and converts between them and one string: SetText accepts mixed
 * line breaks, Text writes CR LF.
 */
#include "util/LineList.h"

#include "util/Errors.h"

namespace nimbrel {

void TLineList::Insert(int position, std::string line) {
  if (position < 0 || position > Count()) throw EListError(position);
  lines_.insert(lines_.begin() + position, std::move(line));
}

const std::string& TLineList::Item(int i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return lines_[i];
}

void TLineList::AddStrings(const TLineList& other) {
  lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
}

void TLineList::SetText(const std::string& text) {
  lines_.clear();
  // "a\n\nb" gives "a", "", "b", while "a\n" gives just "a": a break ends a line and does not
  // start another.
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines_.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines_.push_back(std::move(line));
}

std::string TLineList::Text() const {
  size_t size = 0;
  for (const auto& l : lines_)
    size += l.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& l : lines_) {
    text += l;
    text += "\r\n";
  }
  return text;
}

}  // namespace nimbrel
