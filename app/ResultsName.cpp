#include "app/ResultsName.h"

#include "app/FileTools.h"
#include "engine/TextTools.h"

namespace nimbrel {

std::string SanitizeFileNamePart(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' ||
        c == '>' || c == '|' || c == '"')
      c = '_';
  }
  return out;
}

std::string MakeResultsBaseName(const std::string& shortDate, const TUserSettings& user,
                                const std::string& testName) {
  std::string name = "(" + SanitizeFileNamePart(shortDate) + ")";
  std::string person = Trim(user.LastName + " " + user.FirstName + " " + user.Patronymic);
  if (!person.empty()) name += "_" + SanitizeFileNamePart(person);
  return name + "_" + SanitizeFileNamePart(testName);
}

std::string ResolveResultsFolder(const std::string& folder, const std::string& programDir) {
  std::string path = folder == "#" ? programDir : folder;
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string FirstFreeResultsPath(const std::string& stem) {
  std::string path = stem + kResultsExt;
  for (int n = 1; FileExists(path); ++n)
    path = stem + "_" + std::to_string(n) + kResultsExt;
  return path;
}

}  // namespace nimbrel
