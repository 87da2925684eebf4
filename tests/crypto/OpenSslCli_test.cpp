// Known answers from the openssl program: what our code writes, an independent
// implementation reads, and the other way round.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/CryptManager.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/KeyBlob.h"

namespace nimbrel {
namespace {

using testing::Hex;
using testing::OpenSsl;
using testing::PlayerKey;
using testing::ReadFile;
using testing::WriteFile;

class OpenSslCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OpenSsl("version")) GTEST_SKIP() << "the openssl program is not installed";
    WriteFile(dir / "key.pem", PlayerKey().PrivateKeyPem());
    WriteFile(dir / "pub.pem", PlayerKey().PublicKeyPem());
  }

  // RC4 by the openssl program with a 16-byte key.
  std::string CliRc4(const std::string& data, const std::string& key) {
    WriteFile(dir / "rc4.in", data);
    EXPECT_TRUE(OpenSsl("enc -rc4 -K " + Hex(key) +
                        " -nosalt -provider legacy -provider default -in " + dir / "rc4.in" +
                        " -out " + dir / "rc4.out"));
    return ReadFile(dir / "rc4.out");
  }

  testing::TTempFolder dir;
  const std::string message =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>" + std::string(300, 'q') + "</r>";
};

TEST_F(OpenSslCliTest, Rc4AgreesForBothKeyForms) {
  const std::string key = "\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10";
  for (const std::string& k : {key, blob::FortyBitForm(key)}) {
    std::string data = message;
    ASSERT_TRUE(ossl::Rc4(data, k));
    EXPECT_EQ(data, CliRc4(message, k));
  }
}

TEST_F(OpenSslCliTest, PassPhraseKeyIsTheMd5OfThePassPhrase) {
  WriteFile(dir / "pass", std::string(kPassPhrase));
  ASSERT_TRUE(OpenSsl("dgst -md5 -binary -out " + dir / "md5 " + dir / "pass"));
  EXPECT_EQ(blob::PassPhraseKey(std::string(kPassPhrase)), ReadFile(dir / "md5"));
}

TEST_F(OpenSslCliTest, KeyBlobsMatchTheMsBlobForm) {
  ASSERT_TRUE(OpenSsl("rsa -in " + dir / "key.pem" + " -outform MSBLOB -out " + dir / "priv.blob"));
  ASSERT_TRUE(
      OpenSsl("rsa -pubin -in " + dir / "pub.pem" + " -outform MSBLOB -out " + dir / "pub.blob"));
  EXPECT_EQ(PlayerKey().PrivateKeyBlob(), ReadFile(dir / "priv.blob"));
  EXPECT_EQ(PlayerKey().PublicKeyBlob(), ReadFile(dir / "pub.blob"));
}

TEST_F(OpenSslCliTest, SimpleBlobOpensWithPkeyutlAndTheMessageWithEncRc4) {
  TKeyStore store;
  TCryptManager crypt(store);
  crypt.KeyStoreName = "Cli.Container";
  std::string data = message;
  std::string keyBlob = PlayerKey().PublicKeyBlob();
  crypt.EncryptMessage(data, keyBlob);
  ASSERT_EQ(keyBlob.size(), 140u);
  std::string wrapped = keyBlob.substr(12);
  std::reverse(wrapped.begin(), wrapped.end());
  WriteFile(dir / "wrapped", wrapped);
  ASSERT_TRUE(OpenSsl("pkeyutl -decrypt -inkey " + dir / "key.pem" + " -in " + dir / "wrapped" +
                      " -out " + dir / "session"));
  const std::string sessionKey = ReadFile(dir / "session");
  ASSERT_EQ(sessionKey.size(), 16u);
  EXPECT_EQ(CliRc4(data, sessionKey), message);
}

// A protected key and a message made entirely by the openssl program, in both key forms.
TEST_F(OpenSslCliTest, ReadsAProtectedKeyAndMessageMadeByTheCli) {
  ASSERT_TRUE(OpenSsl("rsa -in " + dir / "key.pem" + " -outform MSBLOB -out " + dir / "priv.blob"));
  const std::string privateBlob = ReadFile(dir / "priv.blob");
  const std::string passKey = blob::PassPhraseKey(std::string(kPassPhrase));
  for (bool fortyBit : {false, true}) {
    SCOPED_TRACE(fortyBit ? "40-bit" : "128-bit");
    const std::string key = fortyBit ? blob::FortyBitForm(passKey) : passKey;
    const std::string protectedBlob = privateBlob.substr(0, 8) + CliRc4(privateBlob.substr(8), key);
    if (!fortyBit) {
      EXPECT_EQ(protectedBlob, PlayerKey().ProtectedPrivateKeyBlob());
    }

    // The session key: 16 bytes, or 5 bytes that stand for the 40-bit form.
    const std::string sessionKey =
        fortyBit ? std::string("\x5a\x00\xa5\x3c\xc3", 5) : std::string("0123456789abcdef");
    WriteFile(dir / "session", sessionKey);
    ASSERT_TRUE(OpenSsl("pkeyutl -encrypt -pubin -inkey " + dir / "pub.pem" + " -in " +
                        dir / "session" + " -out " + dir / "wrapped"));
    std::string wrapped = ReadFile(dir / "wrapped");
    std::reverse(wrapped.begin(), wrapped.end());
    const std::string simpleBlob =
        std::string("\x01\x02\x00\x00\x01\x68\x00\x00\x00\xa4\x00\x00", 12) + wrapped;
    std::string data = CliRc4(message, fortyBit ? blob::FortyBitForm(sessionKey) : sessionKey);

    TKeyStore store;
    TCryptManager crypt(store);
    crypt.KeyStoreName = "Cli.Container";
    crypt.ImportProtectedKey(protectedBlob, std::string(kPassPhrase));
    crypt.DecryptMessage(data, simpleBlob);
    EXPECT_EQ(data, message);
  }
}

}  // namespace
}  // namespace nimbrel
