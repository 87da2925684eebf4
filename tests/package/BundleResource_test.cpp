#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "package/ResourceBundle.h"
#include "support/TempFolder.h"

using namespace nimbrel;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TResourceBundle Sample() {
  TResourceBundle b;
  static const char kPackage[] = "PK\x03\x04 package \0 bytes";
  b.Add("DVCF", std::string(kPackage, sizeof kPackage - 1));
  b.Add("dvck", std::string(596, '\x07'));
  b.Add("EMPTY", "");
  return b;
}

class BundleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    player_ = dir_ / "player";
    fs::copy_file("/bin/true", player_);
  }
  nimbrel::testing::TTempFolder folder_{"nimbrel-bundle"};
  fs::path dir_, player_;
};

}  // namespace

TEST(ResourceBundle, RoundTripWithoutRegardToCase) {
  std::string exe =
      "\x7f"
      "ELF fake executable bytes";
  auto read = TResourceBundle::FromBytes(exe + Sample().Serialize());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->Find("dvcf"), *Sample().Find("DVCF"));
  EXPECT_EQ(read->Find("DVCK")->size(), 596u);
  EXPECT_EQ(*read->Find("empty"), "");
  EXPECT_EQ(read->Find("DVCX"), nullptr);
  EXPECT_EQ(read->Names(), (std::vector<std::string>{"DVCF", "dvck", "EMPTY"}));

  TResourceBundle replaced = Sample();
  replaced.Add("Dvcf", "new");
  EXPECT_EQ(*replaced.Find("DVCF"), "new");
  EXPECT_EQ(replaced.Names().size(), 3u);

  // An empty bundle is still a bundle.
  auto none = TResourceBundle::FromBytes(exe + TResourceBundle().Serialize());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Empty());
}

TEST(ResourceBundle, FileWithoutBundleHasNone) {
  EXPECT_FALSE(TResourceBundle::FromBytes(""));
  EXPECT_FALSE(TResourceBundle::FromBytes(ReadAll("/bin/true")));
  EXPECT_FALSE(TResourceBundle::ReadFile("/bin/true"));
  // The test program carries no test either.
  EXPECT_THAT([&] { OwnBundle(); }, ::testing::ThrowsMessage<std::runtime_error>(kNoTestMessage));
}

TEST(ResourceBundle, DamagedBundleIsReported) {
  const std::string exe(100, 'x');
  const std::string good = Sample().Serialize();
  const size_t footer = good.size() - kBundleFooterSize;
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* reason;
  } cases[] = {
      {"flipped data byte",
       [&] {
         std::string b = good;
         b[3] ^= 1;
         return exe + b;
       },
       "checksum mismatch"},
      {"flipped directory byte",
       [&] {
         std::string b = good;
         b[footer - 2] ^= 1;
         return exe + b;
       },
       "checksum mismatch"},
      {"unknown version",
       [&] {
         std::string b = good;
         b[footer + 8] = 9;
         return exe + b;
       },
       "unknown format 9"},
      {"length beyond the file", [&] { return good.substr(40); }, "bad length"},
      {"length below the footer",
       [&] {
         std::string b = good;
         for (int i = 24; i < 32; ++i)
           b[footer + i] = 0;
         return exe + b;
       },
       "bad length"},
      {"directory beyond the data",
       [&] {
         std::string b = good;
         b[footer + 16 + 5] = 1;
         return exe + b;
       },
       "bad directory offset"},
      {"bytes cut from the middle",
       [&] {
         std::string b = good;
         b.erase(5, 1);
         return exe + "y" + b;
       },
       "checksum mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { TResourceBundle::FromBytes(c.make(), "copy"); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    std::string("Resource bundle of copy is damaged: ") + c.reason));
  }
}

TEST_F(BundleFiles, PlayerCopyIsExecutableAndReattachingReplacesTheBundle) {
  fs::path copy = dir_ / "copy";
  WritePlayerCopy(player_.string(), Sample(), copy.string());
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::system(copy.c_str()), 0);  // the appended bundle does not stop it running

  TResourceBundle read = ReadPlayerBundle(copy.string());
  EXPECT_EQ(*read.Find("DVCK"), *Sample().Find("DVCK"));

  // A copy made from a copy carries only the new bundle.
  TResourceBundle other;
  other.Add("DVCF", "other");
  fs::path second = dir_ / "second";
  WritePlayerCopy(copy.string(), other, second.string());
  EXPECT_EQ(TResourceBundle::ExecutableLength(second.string()), fs::file_size(player_));
  auto again = TResourceBundle::ReadFile(second.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Names(), std::vector<std::string>{"DVCF"});
  // A player copy needs both resources; a player without a bundle has no test.
  for (const fs::path& p : {second, player_}) {
    EXPECT_THAT([&] { ReadPlayerBundle(p.string()); },
                ::testing::ThrowsMessage<std::runtime_error>(kNoTestMessage))
        << p;
  }
  EXPECT_EQ(ReadAll(second).substr(0, fs::file_size(player_)), ReadAll(player_));
}

// Read ahead without the digest: the entry as it stands, damage and all, and nothing where
// the file has no bundle, no such entry or a footer that does not hold.
TEST_F(BundleFiles, EntriesReadUncheckedAreTheBytesAsTheyStand) {
  const std::string good = Sample().Serialize();
  std::string damaged = good;
  damaged[3] ^= 1;
  std::string badFooter = good;
  badFooter[good.size() - kBundleFooterSize + 8] = 9;
  const std::string exe = ReadAll(player_);
  const struct {
    const char* what;
    std::string bytes;
    const char* name;
    std::optional<std::string> entry;
  } cases[] = {
      {"sound bundle", exe + good, "dvcf", *Sample().Find("DVCF")},
      {"flipped data byte", exe + damaged, "DVCF",
       damaged.substr(0, Sample().Find("DVCF")->size())},
      {"no such entry", exe + good, "DVCX", std::nullopt},
      {"unknown format", exe + badFooter, "DVCF", std::nullopt},
      {"no bundle", exe, "DVCF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "read-ahead";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(TResourceBundle::ReadEntryUnchecked(file.string(), c.name), c.entry);
  }
  EXPECT_EQ(TResourceBundle::ReadEntryUnchecked((dir_ / "missing").string(), "DVCF"), std::nullopt);
}

TEST_F(BundleFiles, FailedWriteLeavesNothingBehind) {
  fs::path missing = dir_ / "no-such-folder" / "copy";
  EXPECT_THROW(WritePlayerCopy(player_.string(), Sample(), missing.string()), std::runtime_error);
  EXPECT_THROW(WritePlayerCopy((dir_ / "absent").string(), Sample(), (dir_ / "c").string()),
               std::runtime_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}
