/*
 * Holds an INI file as a list of lines and edits it in place, so untouched text survives a
 * rewrite. The constructor splits the file into lines, and lookups find a section header first and
 * then a key below it, up to the next header. Writes change only memory until UpdateFile stores
 * the whole list.
 */
#include "app/IniFile.h"

#include <strings.h>

#include "util/FileTools.h"

namespace nimbrel {

namespace {

std::string StripBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return s.substr(b, e - b);
}

bool SameAscii(const std::string& a, const std::string& b) {
  // The sizes must match first, since strncasecmp looks at no more than the length of the first
  // text.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The section name of a "[name]" line.
bool IsHeader(const std::string& line, std::string* name = nullptr) {
  std::string t = StripBlanks(line);
  // The length test keeps a lone "[" or "]" from passing, and "[ Main ]" is named "Main".
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name) *name = StripBlanks(t.substr(1, t.size() - 2));
  return true;
}

bool KeyOf(const std::string& line, std::string& key) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = StripBlanks(line.substr(0, eq));
  // A commented-out line such as "; a=b" must not count as a key.
  return !key.empty() && key[0] != ';' && key[0] != '#';
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::string bytes;
  if (!ReadWholeFile(path_, bytes)) return;
  // Editors on other systems put a byte-order mark before the first section.
  size_t pos = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    std::string line = bytes.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // Every CR before the line feed: the rewrite ends lines with LF alone, and a CR kept
    // would make "[SECTION]" CR CR LF a header only once the file is written back.
    while (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines_.push_back(std::move(line));
    // A last line without a line feed is kept, and a final line feed adds no empty line.
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
}

long TIniFile::FindSection(const std::string& section) const {
  std::string name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (IsHeader(lines_[i], &name) && SameAscii(name, section)) return static_cast<long>(i);
  return -1;
}

long TIniFile::SectionEnd(long header) const {
  // Blank lines at the end of a section stay behind the insertion point. With the header at 0, a
  // key at 1, a blank at 2 and the next header at 3, the result is 2.
  long end = header + 1;
  for (long i = header + 1; i < static_cast<long>(lines_.size()); ++i) {
    if (IsHeader(lines_[i])) break;
    if (!StripBlanks(lines_[i]).empty()) end = i + 1;
  }
  return end;
}

long TIniFile::FindKey(long header, const std::string& key) const {
  std::string k;
  for (long i = header + 1; i < static_cast<long>(lines_.size()); ++i) {
    if (IsHeader(lines_[i])) break;
    // The first of duplicate keys wins, for reading and replacing alike.
    if (KeyOf(lines_[i], k) && SameAscii(k, key)) return i;
  }
  return -1;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  long header = FindSection(section);
  return header >= 0 && FindKey(header, key) >= 0;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  long header = FindSection(section);
  if (header < 0) return defaultValue;
  long line = FindKey(header, key);
  if (line < 0) return defaultValue;
  const std::string& text = lines_[line];
  // FindKey matches only lines with "=", so find cannot fail here, and blanks around the value are
  // kept.
  return text.substr(text.find('=') + 1);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  std::string line = key + "=" + value;
  // Starts just past the "=", so only the value is changed.
  for (size_t i = key.size() + 1; i < line.size(); ++i)
    if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
  long header = FindSection(section);
  if (header < 0) {
    // Sets a new section off with one blank line, unless the store is empty or already ends in
    // one.
    if (!lines_.empty() && !StripBlanks(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    lines_.push_back(std::move(line));
    return;
  }
  long at = FindKey(header, key);
  if (at >= 0) {
    // The line takes the caller's spelling of the key.
    lines_[at] = std::move(line);
    return;
  }
  lines_.insert(lines_.begin() + SectionEnd(header), std::move(line));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile() const {
  std::string bytes;
  for (const auto& l : lines_) {
    bytes += l;
    bytes += '\n';
  }
  // Mode 0600 limits the file to its owner.
  WriteFileReplacing(path_, bytes, 0600);
}

}  // namespace nimbrel
