#pragma once
// A small INI store that keeps every byte of a value as written: lines of the form
// "[section]" and "key=value"; sections and keys compare without regard to ASCII case.
// Lines it does not touch (comments, other sections and keys) are kept as read.
#include <string>
#include <vector>

namespace nimbrel {

class TIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty store.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  // The value after the first "=" of the key's first line in the section, CR LF removed.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue = {}) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Replaces the key's value, or appends the key (and the section when missing).
  // A line break in the value would split the line, so CR and LF are written as blanks.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, long long value);

  // Writes the store to its file through a temporary file in the same folder and a
  // rename, so a failed write leaves the earlier file whole.
  void UpdateFile() const;

 private:
  // Line index of the section header, or -1.
  long FindSection(const std::string& section) const;
  // Line index of the key's line in the section starting at header index, or -1.
  long FindKey(long header, const std::string& key) const;
  // The index after the last key line of the section.
  long SectionEnd(long header) const;

  std::string path_;
  std::vector<std::string> lines_;
};

}  // namespace nimbrel
