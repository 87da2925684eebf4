/*
 * Keeps the test taker's personal data and the window placement in INI files under per-user
 * folders. Building a TSettingsObj settles the folder paths, creates the two per-user folders and
 * loads the personal data. Destroying it writes that data back, but only if SaveInfo has been set
 * by then, which loading does not do. Window placement goes to its own file at once, whatever
 * SaveInfo says. AddInfo is stored as hexadecimal, so the two conversions must stay inverse.
 */
#include "app/Settings.h"

#include <iostream>

#include "util/FileTools.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

constexpr const char* kUserSection = "USER_INFO";

}  // namespace

std::string BytesToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, since a byte from 0x80 up in a signed char would give a negative index; 0xAF gives
  // "AF".
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string HexToBytes(const std::string& text) {
  std::string out;
  // Comparing i + 1 drops an odd last digit and copes with empty text, where size() - 1 would
  // wrap; "4A4" gives the one byte 0x4A.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

void TUserSettings::SaveTo(TIniFile& ini) {
  if (!SaveInfo) return;
  ini.WriteString(kUserSection, "FirstName", FirstName);
  ini.WriteString(kUserSection, "LastName", LastName);
  ini.WriteString(kUserSection, "Patronymic", Patronymic);
  ini.WriteString(kUserSection, "AddInfo", BytesToHex(AddInfo));
  ini.UpdateFile();
}

void TUserSettings::LoadFrom(const TIniFile& ini) {
  FirstName = ini.ReadString(kUserSection, "FirstName");
  LastName = ini.ReadString(kUserSection, "LastName");
  Patronymic = ini.ReadString(kUserSection, "Patronymic");
  AddInfo = HexToBytes(ini.ReadString(kUserSection, "AddInfo"));
}

TSettingsObj::TSettingsObj() {
  DataModuleCreate(ProgramFolder());
}

TSettingsObj::TSettingsObj(const std::string& programDir) {
  DataModuleCreate(programDir);
}

TSettingsObj::~TSettingsObj() {
  // An exception leaving a destructor would end the program, so it stops here.
  try {
    SaveUserSettings();
  } catch (const std::exception& e) {
    std::cerr << "Nimbrel: " << e.what() << std::endl;
  }
}

std::string TSettingsObj::LocalFolder() {
  std::string dir = LocalDataFolder() + "/" + kSettingsSubPath;
  ForceDirectories(dir);
  return dir + '/';
}

void TSettingsObj::DataModuleCreate(std::string programDir) {
  IsNtPlatform = true;
  // Emptiness is tested first because back() on an empty string is undefined.
  if (programDir.empty() || programDir.back() != '/') programDir += '/';
  ProgramDir = programDir;
  SettingsDir = RoamingDataFolder() + "/" + kSettingsSubPath;
  LocalDir = LocalDataFolder() + "/" + kSettingsSubPath;
  ForceDirectories(SettingsDir);
  ForceDirectories(LocalDir);
  SettingsDir += '/';
  LocalDir += '/';
  // Comes after the slashes are added, as the file name is simply appended to SettingsDir.
  LoadUserSettings();
}

void TSettingsObj::LoadUserSettings() {
  TIniFile ini(SettingsDir + "Nimbrel.ini");
  UserSettings.LoadFrom(ini);
}

void TSettingsObj::SaveUserSettings() {
  if (!UserSettings.SaveInfo) return;
  TIniFile ini(SettingsDir + "Nimbrel.ini");
  UserSettings.SaveTo(ini);
}

void TSettingsObj::SaveWindowPlacement(const TWindowPlacement& window, const std::string& section) {
  TIniFile ini(LocalDir + "Displ.ini");
  ini.WriteInteger(section, "left", window.Left);
  ini.WriteInteger(section, "top", window.Top);
  ini.WriteInteger(section, "height", window.Height);
  ini.WriteInteger(section, "width", window.Width);
  ini.WriteString(section, "maximized", window.Maximized ? "1" : "0");
  ini.UpdateFile();
}

}  // namespace nimbrel
