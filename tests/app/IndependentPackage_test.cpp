// A player copy made by a second implementation of the package conventions
// (independent_pack.py: plain Python with its own RSA, RC4, key blobs, envelope, ZIP writer
// and bundle) starts, runs and saves its results; the results it encrypts for the author
// open in that implementation again.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "PlayerFixture.h"
#include "crypto/CryptManager.h"
#include "package/ResourceBundle.h"

namespace nimbrel::testing {
namespace {

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the independent implementation; its standard output, or nothing when it failed.
std::optional<std::string> Independent(const std::string& arguments) {
  const std::string command =
      "python3 " + Quoted(std::string(NIMBREL_SOURCE_DIR) + "/tests/support/independent_pack.py") +
      " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

class IndependentPackageTest : public PlayerTest,
                               public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "python3 is not installed";
    PlayerTest::SetUp();
  }
};

TEST_P(IndependentPackageTest, CopyStartsRunsAndItsResultsOpenThere) {
  const std::string dir = Env.Root + "/independent/";
  const std::string results = Env.Root + "/results/";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(results);
  TTempEnv::Write(dir + "test.xml", kTestXml);
  TTempEnv::Write(dir + "settings.xml", SettingsXml(Saved(results).Encrypted(), "@AUTHOR_KEY@"));
  TTempEnv::Write(dir + "p1.gif", kPicture);
  ASSERT_TRUE(Independent("make " + Quoted(dir) + " " + Quoted(dir + "test.xml") + " " +
                          Quoted(dir + "settings.xml") + " " + Quoted("p1.gif=" + dir + "p1.gif") +
                          " " + Quoted(std::string(kPassPhrase)) + " " + GetParam()));

  std::optional<TResourceBundle> bundle = TResourceBundle::FromBytes(TTempEnv::Read(dir + "copy"));
  ASSERT_TRUE(bundle);
  for (const char* name : {kPackageResource, kKeyResource}) {
    ASSERT_NE(bundle->Find(name), nullptr) << name;
    Resources[name] = *bundle->Find(name);
  }
  LaunchWithResources();

  // The test, the settings with their view and mark profiles, and the pictures all arrived.
  ASSERT_EQ(Root(), "register");
  EXPECT_EQ(Frm().TestName, "Algebra");
  EXPECT_EQ(Frm().StyleParams.Item(0), "skipbtn=1");
  EXPECT_EQ(Frm().StyleParams.Item(20), "report-view-allow=1");
  EXPECT_EQ(Frm().StyleParams.Item(21), "save-result-required=0");
  std::string picture;
  Frm().ReadPackageFile("P1.GIF", picture);
  EXPECT_EQ(picture, kPicture);

  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  ASSERT_EQ(ResultsFiles(results).size(), 1u);

  std::optional<std::string> opened =
      Independent("open-results " + Quoted(results + ResultsFiles(results)[0]) + " " +
                  Quoted(dir + "author.json"));
  ASSERT_TRUE(opened);
  const size_t split = opened->find("\n--\n");
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(opened->substr(0, split), "scontent.xml\np1.gif\nmissing.gif");
  const std::string document = opened->substr(split + 4);
  EXPECT_EQ(document.substr(0, 43), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  EXPECT_NE(document.find("<first-name>F</first-name><last-name>S</last-name>"), std::string::npos);
  EXPECT_NE(document.find("<test>Algebra</test>"), std::string::npos);
  // The mark of the settings' mark profile, 5 for all answers right.
  EXPECT_NE(document.find("<mark>\r\n5\r\n</mark>"), std::string::npos) << document;
}

// modern: 128-bit RC4 keys, deflated documents; legacy: the 40-bit key forms of older
// providers and stored members; streamed: every member deflated behind a data descriptor.
INSTANTIATE_TEST_SUITE_P(Variants, IndependentPackageTest,
                         ::testing::Values("modern", "legacy", "streamed"));

}  // namespace
}  // namespace nimbrel::testing
