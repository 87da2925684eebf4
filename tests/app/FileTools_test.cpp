/*
 * Writes and reads whole files in a real temporary folder and checks what is left on disk:
 * contents, permission bits and the number of regular files. Each test builds its own TTempEnv, so
 * none depends on another's files. Folders are examined after failed writes as well as good ones,
 * since a leftover temporary file would show up there.
 */
#include "util/FileTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "TempEnv.h"

namespace nimbrel {
namespace {

using testing::TTempEnv;

TEST(FileToolsTest, WritingReplacesTheFileAndLeavesNoTemporaryFile) {
  TTempEnv env;
  std::string path = env.Root + "/out.qlm";
  WriteFileReplacing(path, "first");
  WriteFileReplacing(path, "second");
  EXPECT_EQ(TTempEnv::Read(path), "second");
  int files = 0;
  // The root holds folders too, so only regular files count; a leftover temporary file would make
  // this 2.
  for (auto& e : std::filesystem::directory_iterator(env.Root))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A new file follows the umask; a replaced one keeps a mode no wider than it had (a 0600
// file stays 0600, even when the umask would give 0644).
TEST(FileToolsTest, ModesFollowTheUmaskAndNeverWidenAReplacedFile) {
  TTempEnv env;
  auto modeOf = [](const std::string& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  // The existing mode is an upper bound that the umask can still narrow: 0644 under 077 gives
  // 0600, while 0604 under 000 stays 0604.
  struct {
    mode_t umask;
    std::optional<mode_t> existing;
    mode_t expected;
  } cases[] = {{022, std::nullopt, 0644}, {002, std::nullopt, 0664}, {077, std::nullopt, 0600},
               {022, 0600, 0600},         {022, 0640, 0640},         {077, 0644, 0600},
               {000, 0604, 0604}};
  int n = 0;
  for (const auto& c : cases) {
    std::string path = env.Root + "/r" + std::to_string(n++) + ".qlm";
    if (c.existing) {
      TTempEnv::Write(path, "old");
      chmod(path.c_str(), *c.existing);
    }
    // The umask belongs to the whole process, so it is changed just for the write and restored
    // before the checks.
    mode_t old = umask(c.umask);
    WriteFileReplacing(path, "results");
    umask(old);
    EXPECT_EQ(modeOf(path), c.expected) << n;
    EXPECT_EQ(TTempEnv::Read(path), "results");
  }
  // A numbered results file (the automatic save) is new by definition.
  for (mode_t mask : {022, 002, 077}) {
    mode_t old = umask(mask);
    std::string path = CreateNumberedFile(env.Root + "/numbered", ".qlm", "results");
    umask(old);
    EXPECT_EQ(modeOf(path), 0666u & ~mask) << path;
  }
}

TEST(FileToolsTest, ANameAtTheLengthLimitCanBeWritten) {
  TTempEnv env;
  // 251 + 4 bytes make 255, the usual limit for a file name on Linux, so a temporary name made by
  // lengthening this one would not fit.
  std::string path = env.Root + "/" + std::string(251, 'n') + ".qlm";
  WriteFileReplacing(path, "results");
  EXPECT_EQ(TTempEnv::Read(path), "results");
}

TEST(FileToolsTest, AFailedWriteNamesThePathAndKeepsTheOldFile) {
  TTempEnv env;
  EXPECT_THAT(
      [&] { WriteFileReplacing(env.Root + "/missing/out.qlm", "x"); },
      ::testing::ThrowsMessage<std::runtime_error>(
          "Cannot create file \"" + env.Root + "/missing/out.qlm\". No such file or directory"));
  // A folder in the way of the rename.
  std::filesystem::create_directories(env.Root + "/taken/inner");
  EXPECT_THROW(WriteFileReplacing(env.Root + "/taken", "x"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(env.Root + "/taken/inner"));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(env.Root))
    files += e.is_regular_file();
  EXPECT_EQ(files, 0);
}

TEST(FileToolsTest, OnlyARegularFileIsRead) {
  TTempEnv env;
  TTempEnv::Write(env.Root + "/file", std::string("a\0b", 3));
  std::filesystem::create_directories(env.Root + "/folder");
  struct {
    std::string name;
    bool read;
  } cases[] = {{"file", true}, {"folder", false}, {"missing", false}};
  for (const auto& c : cases) {
    // A refused read must leave the caller's string alone, which this marker shows.
    std::string bytes = "before";
    EXPECT_EQ(ReadWholeFile(env.Root + "/" + c.name, bytes), c.read) << c.name;
    EXPECT_EQ(bytes, c.read ? std::string("a\0b", 3) : "before") << c.name;
  }
}

}  // namespace
}  // namespace nimbrel
