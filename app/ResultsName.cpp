#include "app/internal/ResultsName.h"

#include "util/FileTools.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

// The personal data are the bytes the form sent; bytes that are not UTF-8 become U+FFFD.
std::string DecodeUtf8(const std::string& bytes) {
  return FromCodePoints(ToCodePoints(bytes));
}

}  // namespace

std::string SanitizeFileNamePart(std::string_view text) {
  std::u32string out = ToCodePoints(text);
  for (char32_t& c : out) {
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control || c == U'\\' || c == U'/' || c == U':' || c == U'*' || c == U'?' || c == U'<' ||
        c == U'>' || c == U'|' || c == U'"')
      c = U'_';
  }
  return FromCodePoints(out);
}

std::string MakeResultsBaseName(const std::string& shortDate, const TUserSettings& user,
                                const std::string& testName) {
  std::string name = "(";
  name += SanitizeFileNamePart(shortDate);
  name += ')';
  std::string person = Trim(DecodeUtf8(user.LastName) + " " + DecodeUtf8(user.FirstName) + " " +
                            DecodeUtf8(user.Patronymic));
  if (!person.empty()) {
    name += '_';
    name += SanitizeFileNamePart(person);
  }
  name += '_';
  name += SanitizeFileNamePart(testName);
  // A file name holds at most 255 bytes, and Cyrillic letters take two each: a longer
  // name could never be written. The end goes, at a character boundary, leaving room
  // for a number suffix and the extension.
  if (name.size() > kMaxResultsBaseName) {
    size_t cut = kMaxResultsBaseName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.resize(cut);
  }
  return name;
}

std::string ResolveResultsFolder(const std::string& folder, const std::string& programDir) {
  std::string path = folder == "#" ? programDir : folder;
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  // Start-up moves to the program's folder, so a relative folder is taken from there.
  if (!path.empty() && path[0] != '/') {
    std::string base = programDir;
    if (!base.empty() && base.back() != '/') base += '/';
    path = base + path;
  }
  return path;
}

std::string FirstFreeResultsPath(const std::string& stem) {
  std::string path = stem + kResultsExt;
  for (int n = 1; FileExists(path); ++n)
    path = stem + "_" + std::to_string(n) + kResultsExt;
  return path;
}

}  // namespace nimbrel
