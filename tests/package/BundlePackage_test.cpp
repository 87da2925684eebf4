// A player copy made from a test with pictures opens along the player's start-up path:
// import the protected key, extract, decrypt and parse the test and the settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/AuthorKeys.h"
#include "crypto/Base64.h"
#include "crypto/CryptManager.h"
#include "crypto/XmlCrypt.h"
#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/ExeTestOptions.h"
#include "package/PackageBuilder.h"
#include "package/ResourceBundle.h"
#include "package/StreamZip.h"
#include "package/TestParser.h"
#include "support/TempFolder.h"

using namespace nimbrel;
namespace fs = std::filesystem;

namespace {

std::string Xtf(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n<test><name>Demo</name>"
         "<questions><single id=\"q1\">Which? " +
         body +
         "<answer rating=\"1\">Yes</answer><answer rating=\"0\">No</answer></single></questions>"
         "</test>";
}

const std::string kSettings =
    "<tp-settings><save-results/><test-time>15</test-time><mark-profile>"
    "<for-minimum>2</for-minimum><for-result value=\"50\">3</for-result></mark-profile>"
    "</tp-settings>";

class PackageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    fs::create_directories(dir_ / "pics" / "img");
    Write(dir_ / "pics" / "pic.gif", kGif);
    Write(dir_ / "pics" / "img" / "a.png", kPng);
    Write(dir_ / "outside.gif", "secret");
  }
  static void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string Pictures() const { return (dir_ / "pics").string(); }

  const std::string kGif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + "pixels";
  const std::string kPng = "\x89PNG\r\n\x1a\n fake png";
  nimbrel::testing::TTempFolder folder_{"nimbrel-package"};
  fs::path dir_;
};

}  // namespace

TEST_F(PackageFiles, CopyOpensAlongThePlayersStartupPath) {
  TRsaKey pair = TRsaKey::Generate();
  std::string test = Xtf("<img src=\"pic.gif\"/><img src=\"img/a.png\"/><img src=\"PIC.GIF\"/>");
  std::string package = BuildPackage({test, kSettings, Pictures(), pair.PublicKeyBlob(), ""});

  TResourceBundle bundle;
  bundle.Add(kPackageResource, package);
  bundle.Add(kKeyResource, pair.ProtectedPrivateKeyBlob());
  fs::copy_file("/bin/true", dir_ / "player");
  WritePlayerCopy((dir_ / "player").string(), bundle, (dir_ / "copy").string());

  // The player's side, from its own file.
  auto own = TResourceBundle::ReadFile((dir_ / "copy").string());
  ASSERT_TRUE(own);
  ASSERT_EQ(own->Find("DVCK")->size(), 596u);
  TKeyStore store;
  TCryptManager crypt(store);
  crypt.KeyStoreName = std::string(kKeyStoreName);
  crypt.ImportProtectedKey(*own->Find("DVCK"), std::string(kPassPhrase));

  TStreamUnZip zip;
  zip.OpenStream(*own->Find("dvcf"));
  TXmlCryptManager envelope(crypt);
  std::string buffer;
  zip.ExtractToStream("scontent.xml", buffer);
  ASSERT_EQ(buffer.substr(0, 3), "\xEF\xBB\xBF");
  envelope.LoadEnvelope(buffer);
  buffer.clear();
  envelope.DecryptDocument(buffer);
  EXPECT_EQ(buffer, test);
  TTestParserObj parser;
  TDtdResolver resolver(parser);
  TTestDoc doc;
  parser.ParseTest(buffer, doc);
  EXPECT_EQ(doc.Name, "Demo");

  buffer.clear();
  zip.ExtractToStream("settings.xml", buffer);
  envelope.LoadEnvelope(buffer);
  buffer.clear();
  envelope.DecryptDocument(buffer);
  TExeTestOptions options;
  options.LoadFromStream(buffer);
  EXPECT_TRUE(options.SaveResults);
  EXPECT_EQ(options.TestTime, 15);
  ASSERT_NE(options.MarkProfile, nullptr);
  EXPECT_EQ(options.MarkProfile->MarkFor(60), "3");

  std::string picture;
  zip.ExtractToStream("pic.gif", picture);
  EXPECT_EQ(picture, kGif);
  picture.clear();
  zip.ExtractToStream("img/a.png", picture);
  EXPECT_EQ(picture, kPng);
}

TEST_F(PackageFiles, MembersComeInOrderEachPictureOnce) {
  TRsaKey pair = TRsaKey::Generate();
  EXPECT_EQ(
      PictureNames(Xtf("<img src=\"pic.gif\"/><img src=\"img/a.png\"/><img src=\"Pic.gif\"/>")),
      (std::vector<std::string>{"pic.gif", "img/a.png"}));
  std::string package = BuildPackage({Xtf("<img src=\"img/a.png\"/><img src=\"pic.gif\"/>"),
                                      kSettings, Pictures(), pair.PublicKeyBlob(), ""});
  // Member names as the central directory lists them.
  std::vector<std::string> names;
  size_t at = 0;
  const std::string sig("PK\x01\x02", 4);
  while ((at = package.find(sig, at)) != std::string::npos) {
    size_t len = static_cast<unsigned char>(package[at + 28]) |
                 (static_cast<unsigned char>(package[at + 29]) << 8);
    names.push_back(package.substr(at + 46, len));
    at += 46;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"scontent.xml", "settings.xml", "img/a.png", "pic.gif"}));
}

TEST_F(PackageFiles, RefusedInput) {
  fs::create_symlink(dir_ / "outside.gif", dir_ / "pics" / "link.gif");
  const std::string key = TRsaKey::Generate().PublicKeyBlob();
  struct Case {
    const char* what;
    std::string test, settings, message;
  } cases[] = {
      {"missing picture", Xtf("<img src=\"none.gif\"/>"), kSettings,
       "Picture \"none.gif\" named by the test is missing"},
      {"parent folder", Xtf("<img src=\"../outside.gif\"/>"), kSettings, "\"..\" is not allowed"},
      {"parent folder inside", Xtf("<img src=\"img/../../outside.gif\"/>"), kSettings,
       "\"..\" is not allowed"},
      {"absolute", Xtf("<img src=\"/etc/hostname\"/>"), kSettings, "absolute names"},
      {"link outside", Xtf("<img src=\"link.gif\"/>"), kSettings,
       "resolves outside the picture folder"},
      {"folder", Xtf("<img src=\"img\"/>"), kSettings, "not a regular file"},
      {"clashes with a document", Xtf("<img src=\"Settings.xml\"/>"), kSettings,
       "rename the picture"},
      {"settings root", Xtf(""), "<settings/>", "XML файл не является файлом настроек"},
      {"encrypt-key", Xtf(""),
       "<tp-settings><save-results><encrypt-key>QUJD</encrypt-key></save-results></tp-settings>",
       "author.pub.b64"},
      {"player key as results key", Xtf(""),
       "<tp-settings><save-results><encrypt-key>" + Base64Encode(key) +
           "</encrypt-key></save-results></tp-settings>",
       "is the player's own public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(
        [&] {
          BuildPackage({c.test, c.settings, Pictures(), key, ""});
        },
        ::testing::ThrowsMessage<std::exception>(::testing::HasSubstr(c.message)));
  }
  // A signature key reads as a public key, but the player cannot encrypt results for it.
  std::string signatureKey = key;
  signatureKey[5] = '\x24';
  for (const std::string& k : {signatureKey, TRsaKey::Generate().PrivateKeyBlob()}) {
    EXPECT_THAT(
        [&] {
          CheckSettings("<tp-settings><save-results><encrypt-key>" + Base64Encode(k) +
                        "</encrypt-key></save-results></tp-settings>");
        },
        ::testing::ThrowsMessage<std::exception>(::testing::HasSubstr("author.pub.b64")));
  }
  // A valid author key passes.
  std::string good = "<tp-settings><save-results><encrypt-key>" +
                     Base64Encode(TRsaKey::Generate().PublicKeyBlob()) +
                     "</encrypt-key></save-results></tp-settings>";
  EXPECT_NO_THROW(CheckSettings(good));
}

TEST(PackageTest, WarningsNameChoiceQuestionsNobodyCanAnswer) {
  const std::string test =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n<test><name>T</name>"
      "<questions><single id=\"a\">A<answer rating=\"1\">Yes</answer></single>"
      "<single id=\"b\">B</single><check id=\"c\">C</check><text id=\"d\">D</text>"
      "</questions></test>";
  EXPECT_EQ(TestWarnings(*ParsedTest(test)),
            (std::vector<std::string>{
                "question 2 (id \"b\") is a choice question without answers: nobody can answer "
                "it, so a run that reaches it ends only by time or by closing",
                "question 3 (id \"c\") is a choice question without answers: nobody can answer "
                "it, so a run that reaches it ends only by time or by closing"}));
}

TEST(PackageSettings, WarningsNameWhatThePlayerWouldReadOtherwise) {
  struct Case {
    std::string body;
    std::vector<std::string> warnings;
  } cases[] = {
      {"<test-time> 30 </test-time><rating-level>1</rating-level>", {}},
      {"<test-time>30 min</test-time>",
       {"test-time \"30 min\" is not a whole number; the player takes 0, no time limit"}},
      {"<rating-level>good</rating-level>",
       {"rating-level \"good\" is not a whole number; the player takes -1"}},
      {"<view-profile><base-params><test-run-mode>stepmsg</test-run-mode></base-params>"
       "</view-profile>",
       {"test-run-mode \"stepmsg\" is not step, list or sepmsg; the player runs the test as "
        "step"}},
      {"<view-profile><base-params><test-run-mode> list </test-run-mode></base-params>"
       "</view-profile><test-time/>",
       {}},
  };
  for (const Case& c : cases) {
    std::string settings = "<tp-settings>" + c.body + "</tp-settings>";
    EXPECT_NO_THROW(CheckSettings(settings)) << c.body;
    EXPECT_EQ(SettingsWarnings(settings), c.warnings) << c.body;
  }
}

TEST(PackageSettings, AnEmptyResultsKeyIsFilledInWhereThePlayerReadsIt) {
  const std::string key = Base64Encode(TRsaKey::Generate().PublicKeyBlob());
  struct Case {
    std::string body;
    TResultsKey request;
  } cases[] = {
      {"<test-time>5</test-time>", TResultsKey::NotSaved},
      {"<save-results><path>#</path></save-results>", TResultsKey::Clear},
      {"<save-results><path>#</path><encrypt-key/></save-results>", TResultsKey::Empty},
      {"<save-results><encrypt-key>\n  </encrypt-key></save-results>", TResultsKey::Empty},
      // The player reads the first encrypt-key of a save-results in document order.
      {"<save-results/><save-results><encrypt-key/></save-results>"
       "<save-results><encrypt-key>OTHER</encrypt-key></save-results>",
       TResultsKey::Empty},
      {"<save-results><encrypt-key>" + key + "</encrypt-key></save-results>", TResultsKey::Given},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string settings =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE tp-settings [<!ENTITY t \"7\">]>\n<tp-settings>" +
        c.body + "<test-time>&t;</test-time></tp-settings>";
    EXPECT_EQ(ResultsKeyRequest(settings), c.request);
    if (c.request != TResultsKey::Empty) continue;
    const std::string filled = WithResultsKey(settings, key);
    TExeTestOptions options;
    options.LoadFromStream(filled);
    EXPECT_EQ(options.EncryptKey, key);
    EXPECT_EQ(options.TestTime, 7) << "the rest of the document is kept: " << filled;
    EXPECT_EQ(ResultsKeyRequest(filled), TResultsKey::Given);
    EXPECT_NO_THROW(CheckSettings(filled));
  }
  EXPECT_THROW(WithResultsKey("<tp-settings><save-results/></tp-settings>", key),
               std::runtime_error);
}

TEST(PackageStartup, PackageWithoutSettingsFailsWithTheEnvelopeMessage) {
  std::string content = EncryptEnvelope("<test/>", TRsaKey::Generate().PublicKeyBlob());
  std::string package;
  TStreamZip writer;
  writer.OpenArchive(package);
  writer.AddStream("scontent.xml", &content);
  writer.CloseArchive();

  TStreamUnZip zip;
  zip.OpenStream(package);
  std::string buffer;
  zip.ExtractToStream("settings.xml", buffer);
  EXPECT_TRUE(buffer.empty());
  TKeyStore store;
  TCryptManager crypt(store);
  TXmlCryptManager envelope(crypt);
  envelope.LoadEnvelope(buffer);
  EXPECT_THAT([&] { envelope.DecryptDocument(buffer); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Extract Session Key"));
}
