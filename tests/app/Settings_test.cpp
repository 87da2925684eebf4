/*
 * Checks which folders a settings object derives from the environment, when it stores personal
 * data, and how the INI and hexadecimal code beneath it treats unusual input. Where folders
 * matter, a TTempEnv comes first, because the settings constructor reads the environment it
 * prepares. Personal data reach the disk only when the object is destroyed, so the saving tests
 * hold it in an inner block and read the file after that block ends. Window placement is written
 * during the call itself.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempEnv.h"
#include "app/IniFile.h"

namespace nimbrel {
namespace {

using testing::TTempEnv;

TEST(SettingsObjTest, FoldersFollowTheXdgVariablesAndAreCreated) {
  TTempEnv env;
  TSettingsObj s(env.ProgramDir);
  EXPECT_EQ(s.ProgramDir, env.ProgramDir);
  EXPECT_EQ(s.SettingsDir, env.SettingsDir());
  EXPECT_EQ(s.LocalDir, env.LocalDir());
  EXPECT_TRUE(std::filesystem::is_directory(s.SettingsDir));
  EXPECT_TRUE(std::filesystem::is_directory(s.LocalDir));
  EXPECT_TRUE(s.IsNtPlatform);
}

TEST(SettingsObjTest, TheLocalFolderAloneIsTheObjectsAndIsCreated) {
  TTempEnv env;
  EXPECT_EQ(TSettingsObj::LocalFolder(), env.LocalDir());
  EXPECT_TRUE(std::filesystem::is_directory(env.LocalDir()));
  EXPECT_EQ(TSettingsObj::LocalFolder(), TSettingsObj(env.ProgramDir).LocalDir);
}

TEST(SettingsObjTest, WithoutXdgVariablesTheHomeFoldersAreUsed) {
  TTempEnv env;
  unsetenv("XDG_CONFIG_HOME");
  // A relative path counts as unset, so the state folder falls back to the home folder just as the
  // configuration folder does with its variable removed.
  TTempEnv::Set("XDG_STATE_HOME", "relative/ignored");
  TSettingsObj s(env.ProgramDir);
  EXPECT_EQ(s.SettingsDir, env.Root + "/home/.config/dunmarrow/Quillon/2.X/Nimbrel/");
  EXPECT_EQ(s.LocalDir, env.Root + "/home/.local/state/dunmarrow/Quillon/2.X/Nimbrel/");
}

TEST(SettingsObjTest, PersonalDataAreStoredAtExitAndReadBackUnchanged) {
  TTempEnv env;
  // The spaces around the first name must survive the round trip, so neither writing nor reading
  // may trim values.
  const std::string last = "Сидоров", first = " Пётр ", patr = "Ильич";
  {
    TSettingsObj s(env.ProgramDir);
    s.UserSettings.LastName = last;
    s.UserSettings.FirstName = first;
    s.UserSettings.Patronymic = patr;
    // This field is stored as hexadecimal, which lets its line break survive in a one-line value:
    // a, b, CR, LF, c become 61 62 0D 0A 63.
    s.UserSettings.AddInfo = "ab\r\nc";
    s.UserSettings.SaveInfo = true;
  }
  std::string ini = TTempEnv::Read(env.SettingsDir() + "Nimbrel.ini");
  EXPECT_EQ(ini,
            "[USER_INFO]\nFirstName= Пётр \nLastName=Сидоров\nPatronymic=Ильич\n"
            "AddInfo=61620D0A63\n");
  // Cyrillic letters are two UTF-8 bytes each, written as they are.
  EXPECT_NE(ini.find("LastName=\xD0\xA1\xD0\xB8"), std::string::npos);
  TSettingsObj again(env.ProgramDir);
  EXPECT_EQ(again.UserSettings.LastName, last);
  EXPECT_EQ(again.UserSettings.FirstName, first);
  EXPECT_EQ(again.UserSettings.Patronymic, patr);
  EXPECT_EQ(again.UserSettings.AddInfo, "ab\r\nc");
  // The tick itself is not stored, so a reloaded object writes nothing at exit unless it is set
  // again.
  EXPECT_FALSE(again.UserSettings.SaveInfo);
}

TEST(SettingsObjTest, NothingIsWrittenWhenTheBoxIsNotTicked) {
  TTempEnv env;
  // The comment line and the absent keys would expose a rewrite, even one that left the names
  // unchanged.
  const std::string earlier = "; kept\n[USER_INFO]\nLastName=Old\nFirstName=Name\n";
  TTempEnv::Write(env.SettingsDir() + "Nimbrel.ini", earlier);
  {
    TSettingsObj s(env.ProgramDir);
    EXPECT_EQ(s.UserSettings.LastName, "Old");
    s.UserSettings.LastName = "New";
    s.UserSettings.SaveInfo = false;
  }
  EXPECT_EQ(TTempEnv::Read(env.SettingsDir() + "Nimbrel.ini"), earlier);
  {
    TSettingsObj s(env.ProgramDir);  // no registration at all
  }
  EXPECT_EQ(TTempEnv::Read(env.SettingsDir() + "Nimbrel.ini"), earlier);
  EXPECT_FALSE(std::filesystem::exists(env.LocalDir() + "Displ.ini"));
}

TEST(SettingsObjTest, MissingFileSectionOrKeysGiveEmptyValues) {
  TTempEnv env;
  {
    TSettingsObj s(env.ProgramDir);
    EXPECT_EQ(s.UserSettings.LastName, "");
    EXPECT_EQ(s.UserSettings.AddInfo, "");
  }
  // The LastName under the other section must not be picked up. In AddInfo, 41 and 42 give A and
  // B, then zz ends the decoding without discarding them.
  TTempEnv::Write(env.SettingsDir() + "Nimbrel.ini",
                  "[other]\nLastName=x\r\n[user_info]\r\n"
                  "lastname=Петров\r\nAddInfo=4142zz\r\n");
  TSettingsObj s(env.ProgramDir);
  EXPECT_EQ(s.UserSettings.LastName, "Петров");  // section and key names ignore case
  EXPECT_EQ(s.UserSettings.FirstName, "");
  EXPECT_EQ(s.UserSettings.AddInfo, "AB");  // hexadecimal read up to the first bad pair
}

TEST(SettingsObjTest, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
  TTempEnv env;
  // Left in place, the three mark bytes would precede the bracket and the section would not be
  // recognised.
  TTempEnv::Write(env.SettingsDir() + "Nimbrel.ini",
                  "\xEF\xBB\xBF[user_info]\r\nLastName=Петров\r\n");
  TSettingsObj s(env.ProgramDir);
  EXPECT_EQ(s.UserSettings.LastName, "Петров");
}

TEST(SettingsObjTest, RewritingKeepsOtherLinesAndReplacesValues) {
  TTempEnv env;
  TTempEnv::Write(env.SettingsDir() + "Nimbrel.ini",
                  "[USER_INFO]\r\nLastName=Old\r\nExtra=1\r\n\r\n[More]\r\nK=V\r\n");
  {
    TSettingsObj s(env.ProgramDir);
    // CR and LF each become a space, hence the two spaces expected below; written raw, the second
    // half would become a line of its own.
    s.UserSettings.LastName = "Line\r\nBreak";
    s.UserSettings.SaveInfo = true;
  }
  // LastName is replaced where it stood, while missing keys go after the section's last filled
  // line, ahead of the blank line before the next section.
  EXPECT_EQ(TTempEnv::Read(env.SettingsDir() + "Nimbrel.ini"),
            "[USER_INFO]\nLastName=Line  Break\nExtra=1\nFirstName=\nPatronymic=\nAddInfo=\n\n"
            "[More]\nK=V\n");
}

TEST(SettingsObjTest, AValueWrittenReadsBackWhateverTheLineEndsOfTheFile) {
  // Found by the settings fuzz harness: a header ending in CR CR LF was no header when read,
  // but became one once the file was written back with LF line ends.
  TTempEnv env;
  const std::string path = env.Root + "/t.ini";
  TTempEnv::Write(path, "[USER_INFO]\r\r\nSOFirstN\n\r\n");
  {
    TIniFile ini(path);
    ini.WriteString("USER_INFO", "FirstName", "Иван");
    ini.UpdateFile();
  }
  EXPECT_EQ(TTempEnv::Read(path), "[USER_INFO]\nSOFirstN\nFirstName=Иван\n\n");
  EXPECT_EQ(TIniFile(path).ReadString("USER_INFO", "FirstName", ""), "Иван");
}

TEST(SettingsObjTest, WindowPlacementIsWrittenToTheLocalFolder) {
  TTempEnv env;
  TSettingsObj s(env.ProgramDir);
  // The initialiser gives width before height, but the file lists height first.
  s.SaveWindowPlacement({10, 20, 1280, 1024, true}, "MainFrm");
  EXPECT_EQ(TTempEnv::Read(env.LocalDir() + "Displ.ini"),
            "[MainFrm]\nleft=10\ntop=20\nheight=1024\nwidth=1280\nmaximized=1\n");
  // A second save replaces the values in the existing section instead of adding another, and a
  // negative position keeps its sign.
  s.SaveWindowPlacement({-5, 0, 761, 545, false}, "MainFrm");
  EXPECT_EQ(TTempEnv::Read(env.LocalDir() + "Displ.ini"),
            "[MainFrm]\nleft=-5\ntop=0\nheight=545\nwidth=761\nmaximized=0\n");
}

TEST(SettingsObjTest, AFolderThatCannotBeCreatedFails) {
  TTempEnv env;
  // A regular file stands where a parent folder is needed, so creating anything beneath it must
  // fail.
  TTempEnv::Write(env.Root + "/blocker", "x");
  TTempEnv::Set("XDG_CONFIG_HOME", env.Root + "/blocker");
  EXPECT_THROW(TSettingsObj s(env.ProgramDir), std::runtime_error);
}

TEST(HexTest, BytesAndBack) {
  EXPECT_EQ(BytesToHex(""), "");
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // string at once.
  EXPECT_EQ(BytesToHex(std::string("\x00\xff\x10", 3)), "00FF10");
  EXPECT_EQ(HexToBytes("00ff10"), std::string("\x00\xff\x10", 3));
  // A digit without a partner is dropped: 41 gives A and the last 4 is ignored.
  EXPECT_EQ(HexToBytes("414"), "A");
}

}  // namespace
}  // namespace nimbrel
