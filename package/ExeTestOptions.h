#pragma once
// The player settings that travel in the package: results saving, time, the starting result
// level, the view profile and the mark profile.
#include <cstdint>
#include <memory>
#include <string>

#include "package/ViewProfile.h"
#include "util/MarkProfile.h"

namespace nimbrel {

class TExeTestOptions {
 public:
  TExeTestOptions() { Reset(); }

  bool SaveResults = false;
  std::string ResultsPath;  // "#" stands for the folder of the program file
  int32_t RatingLevel = -1;
  int32_t TestTime = 0;    // minutes, 0 without limit
  std::string EncryptKey;  // Base64 PUBLICKEYBLOB of the author
  std::unique_ptr<TViewProfile> ViewProfile;
  std::unique_ptr<TMarkProfile> MarkProfile;  // null when the settings give none

  // Reads a `tp-settings` document. Anything else fails with "XML файл не является файлом
  // настроек"; on any failure every field keeps its previous value.
  void LoadFromStream(const std::string& stream);

  // The defaults: a fresh view profile, no mark profile.
  void Reset();

  // Hands the mark profile over (to the test document); the settings keep none.
  std::unique_ptr<TMarkProfile> ReleaseMarkProfile() { return std::move(MarkProfile); }
};

}  // namespace nimbrel
