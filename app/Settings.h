#pragma once
// The player's folders on the test taker's computer and what it remembers there
// between runs: the personal data ("Nimbrel.ini") and the window placement ("Displ.ini").
#include <string>

#include "app/Host.h"
#include "app/IniFile.h"

namespace nimbrel {

// Relative path of the player's per-user folders.
inline constexpr const char* kSettingsSubPath = "dunmarrow/Quillon/2.X/Nimbrel";

class TSettingsElement {
 public:
  virtual ~TSettingsElement() = default;
  virtual void SaveTo(TIniFile& ini) = 0;
  virtual void LoadFrom(const TIniFile& ini) = 0;
};

// The personal data, held as the UTF-8 bytes the registration form delivered.
class TUserSettings : public TSettingsElement {
 public:
  std::string Patronymic;
  std::string LastName;
  std::string AddInfo;
  std::string FirstName;
  bool SaveInfo = false;

  // Writes nothing when SaveInfo is false.
  void SaveTo(TIniFile& ini) override;
  void LoadFrom(const TIniFile& ini) override;
};

// Two upper-case hexadecimal digits per byte; and back, up to the first pair that
// is not hexadecimal.
std::string BytesToHex(const std::string& bytes);
std::string HexToBytes(const std::string& text);

class TSettingsObj {
 public:
  // Finds the folders (the program's folder, the roaming and the local data folders
  // of the environment), creates them and loads the personal data. PROGRAMDIR
  // overrides the folder of the program file (tests).
  TSettingsObj();
  explicit TSettingsObj(const std::string& programDir);
  // Stores the personal data; a failure there is reported on standard error only.
  ~TSettingsObj();
  TSettingsObj(const TSettingsObj&) = delete;
  // LocalDir alone, created when missing, without reading the personal data.
  static std::string LocalFolder();
  TSettingsObj& operator=(const TSettingsObj&) = delete;

  std::string ProgramDir;   // ends in "/"
  std::string SettingsDir;  // ends in "/"
  std::string LocalDir;     // ends in "/"
  bool IsNtPlatform = true;
  TUserSettings UserSettings;

  void LoadUserSettings();
  void SaveUserSettings();
  void SaveWindowPlacement(const TWindowPlacement& window, const std::string& section);

 private:
  void DataModuleCreate(std::string programDir);
};

}  // namespace nimbrel
