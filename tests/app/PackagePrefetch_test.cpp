// The work done ahead on a copy's bundle is handed over only for the checked bytes.
#include "app/PackagePrefetch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "app/PlayerFixture.h"
#include "package/ResourceBundle.h"
#include "support/TempFolder.h"

namespace nimbrel::testing {
namespace {

class PackagePrefetchTest : public ::testing::Test {
 protected:
  // A file that ends in a bundle holding `package` and `key`.
  std::string WriteCopy(const std::string& package, const std::string& key) {
    TResourceBundle bundle;
    bundle.Add(kPackageResource, package);
    bundle.Add(kKeyResource, key);
    const std::string path = dir_ / "copy";
    std::ofstream(path, std::ios::binary) << "program bytes" << bundle.Serialize();
    return path;
  }

  const std::string package_ = MakePackage(kTestXml, SettingsXml({}, ""));
  const std::string key_ = TKeys::Get().Copy.ProtectedPrivateKeyBlob();
  TTempFolder dir_;
};

TEST_F(PackagePrefetchTest, HandsOverOnlyWhatWasMadeOfTheCheckedBytes) {
  const std::string otherKey = TRsaKey::Generate().ProtectedPrivateKeyBlob();
  struct Case {
    const char* name;
    std::string bundledKey;  // the key the prefetch reads
    std::string checkedPackage;
    std::string checkedKey;
    bool archive;  // the archive and envelope are handed over
    bool document;
  };
  const Case cases[] = {
      {"same bytes", key_, package_, key_, true, true},
      {"another checked key", key_, package_, otherKey, true, false},
      {"a bundled key that opens nothing", otherKey, package_, otherKey, true, false},
      {"a bundled key that is no key", "not a key", package_, "not a key", true, false},
      {"another checked package", key_, package_ + " ", key_, false, false},
      {"no checked key", key_, package_, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPackagePrefetch prefetch;
    prefetch.Start(WriteCopy(package_, c.bundledKey));
    std::optional<TPrefetchedTest> test = prefetch.Take(c.checkedPackage, c.checkedKey);
    ASSERT_EQ(test.has_value(), c.archive);
    if (!test) continue;
    ASSERT_TRUE(test->Archive);
    std::string settings;
    test->Archive->ExtractToStream("settings.xml", settings);
    EXPECT_FALSE(settings.empty());
    EXPECT_NE(test->Envelope.find("EncryptedData"), std::string::npos);
    ASSERT_EQ(test->Document.has_value(), c.document);
    if (c.document) {
      EXPECT_EQ(*test->Document, kTestXml);
    }
  }
}

TEST_F(PackagePrefetchTest, GivesNothingWithoutABundleOrStartOrTwice) {
  {
    TPackagePrefetch prefetch;
    EXPECT_FALSE(prefetch.Take(package_, key_).has_value());  // never started
  }
  {
    TPackagePrefetch prefetch;
    prefetch.Start(dir_ / "missing");
    EXPECT_FALSE(prefetch.Take(package_, key_).has_value());
  }
  {
    const std::string plain = dir_ / "plain";
    std::ofstream(plain, std::ios::binary) << "a program without a bundle";
    TPackagePrefetch prefetch;
    prefetch.Start(plain);
    EXPECT_FALSE(prefetch.Take(package_, key_).has_value());
  }
  {
    TPackagePrefetch prefetch;
    prefetch.Start(WriteCopy(package_, key_));
    prefetch.Start(dir_ / "missing");  // once: the first start stands
    EXPECT_TRUE(prefetch.Take(package_, key_).has_value());
    EXPECT_FALSE(prefetch.Take(package_, key_).has_value());
  }
}

}  // namespace
}  // namespace nimbrel::testing
