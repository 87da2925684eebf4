#include "crypto/CryptManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto/CryptoTestSupport.h"
#include "crypto/KeyBlob.h"

namespace nimbrel {
namespace {

using testing::PlayerKey;

class CryptManagerTest : public ::testing::Test {
 protected:
  CryptManagerTest() : crypt(store) { crypt.KeyStoreName = "Test.Container"; }

  // A message for the player's own key pair: returns the SIMPLEBLOB, `data` is encrypted.
  std::string EncryptForPlayer(std::string& data) {
    std::string keyBlob = PlayerKey().PublicKeyBlob();
    crypt.EncryptMessage(data, keyBlob);
    return keyBlob;
  }

  TKeyStore store;
  TCryptManager crypt;
  const std::string message = "<?xml version=\"1.0\"?><test>\xd0\x90\xd0\xb1</test>";
};

TEST_F(CryptManagerTest, EveryOperationNeedsAKeyStoreName) {
  crypt.KeyStoreName.clear();
  std::string data = message;
  std::string keyBlob = PlayerKey().PublicKeyBlob();
  EXPECT_THAT(
      [&] {
        crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
      },
      ::testing::ThrowsMessage<std::runtime_error>("KeyStoreName Must be set"));
  EXPECT_THAT([&] { crypt.DecryptMessage(data, keyBlob); },
              ::testing::ThrowsMessage<std::runtime_error>("KeyStoreName Must be set"));
  EXPECT_THAT([&] { crypt.EncryptMessage(data, keyBlob); },
              ::testing::ThrowsMessage<std::runtime_error>("KeyStoreName Must be set"));
  EXPECT_EQ(data, message);
  EXPECT_EQ(keyBlob, PlayerKey().PublicKeyBlob());
  EXPECT_FALSE(store.HasContainer(""));
}

TEST_F(CryptManagerTest, RoundTripsAMessageForItsOwnKeyPair) {
  EXPECT_FALSE(store.HasContainer("Test.Container"));
  crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  EXPECT_TRUE(store.HasContainer("Test.Container"));

  for (const std::string& plain : {message, std::string(), std::string(5000, '\x01')}) {
    std::string data = plain;
    const std::string sessionKeyBlob = EncryptForPlayer(data);
    ASSERT_EQ(sessionKeyBlob.size(), 140u);
    EXPECT_EQ(sessionKeyBlob.substr(0, 12),
              std::string("\x01\x02\x00\x00\x01\x68\x00\x00\x00\xa4\x00\x00", 12));
    EXPECT_EQ(data.size(), plain.size());
    if (!plain.empty()) {
      EXPECT_NE(data, plain);
    }
    crypt.DecryptMessage(data, sessionKeyBlob);
    EXPECT_EQ(data, plain);
  }
}

TEST_F(CryptManagerTest, EachMessageGetsItsOwnSessionKey) {
  std::string first = message, second = message;
  EXPECT_NE(EncryptForPlayer(first), EncryptForPlayer(second));
  EXPECT_NE(first, second);
}

TEST_F(CryptManagerTest, RefusesBadProtectedKeys) {
  const std::string good = PlayerKey().ProtectedPrivateKeyBlob();
  std::string flipped = good;
  flipped[300] ^= 0x40;  // a number of the key no longer fits the others
  std::string wrongAlgorithm = good;
  wrongAlgorithm[5] = 0x24;
  const struct {
    const char* what;
    std::string blob;
    std::string passPhrase;
  } cases[] = {
      {"wrong pass phrase", good, std::string(kPassPhrase) + "x"},
      {"empty pass phrase", good, ""},
      {"unprotected blob", PlayerKey().PrivateKeyBlob(), std::string(kPassPhrase)},
      {"public key blob", PlayerKey().PublicKeyBlob(), std::string(kPassPhrase)},
      {"truncated", good.substr(0, 300), std::string(kPassPhrase)},
      {"header only", good.substr(0, 8), std::string(kPassPhrase)},
      {"empty", "", std::string(kPassPhrase)},
      {"damaged number", flipped, std::string(kPassPhrase)},
      {"signature algorithm", wrongAlgorithm, std::string(kPassPhrase)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { crypt.ImportProtectedKey(c.blob, c.passPhrase); },
                ::testing::ThrowsMessage<std::runtime_error>("Unable Import Key"));
  }
  // The container exists now but holds no key.
  std::string data = message;
  EXPECT_THAT([&] { crypt.DecryptMessage(data, EncryptForPlayer(data)); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Get User Key"));
}

TEST_F(CryptManagerTest, AFailedImportKeepsTheKeyPairBefore) {
  crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  EXPECT_THROW(crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), "wrong"),
               std::runtime_error);
  std::string data = message;
  crypt.DecryptMessage(data, EncryptForPlayer(data));
  EXPECT_EQ(data, message);
}

// The lock check and the shell import the same key: the second import keeps the pair the
// container holds, unless something else was put there since.
TEST_F(CryptManagerTest, TheSameProtectedKeyIsOpenedOnce) {
  const std::string blob = PlayerKey().ProtectedPrivateKeyBlob();
  crypt.ImportProtectedKey(blob, std::string(kPassPhrase));
  const std::shared_ptr<EVP_PKEY> first = store.ExchangeKey("Test.Container");
  ASSERT_TRUE(first);
  crypt.ImportProtectedKey(blob, std::string(kPassPhrase));
  EXPECT_EQ(store.ExchangeKey("Test.Container"), first);
  EXPECT_THROW(crypt.ImportProtectedKey(blob, "wrong"), std::runtime_error);

  store.SetExchangeKey("Test.Container", nullptr);
  crypt.ImportProtectedKey(blob, std::string(kPassPhrase));
  const std::shared_ptr<EVP_PKEY> again = store.ExchangeKey("Test.Container");
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  std::string data = message;
  crypt.DecryptMessage(data, EncryptForPlayer(data));
  EXPECT_EQ(data, message);

  TCryptManager other(store);
  other.KeyStoreName = "Other.Container";
  other.ImportProtectedKey(blob, std::string(kPassPhrase));
  EXPECT_NE(store.ExchangeKey("Other.Container"), again);
}

TEST_F(CryptManagerTest, ContainersAreSeparate) {
  crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  TCryptManager other(store);
  other.KeyStoreName = "Other.Container";
  std::string data = message;
  const std::string sessionKeyBlob = EncryptForPlayer(data);
  EXPECT_THAT([&] { other.DecryptMessage(data, sessionKeyBlob); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Get User Key"));
  EXPECT_TRUE(store.HasContainer("Other.Container"));
  // A second manager on the same container shares its key pair.
  TCryptManager same(store);
  same.KeyStoreName = "Test.Container";
  same.DecryptMessage(data, sessionKeyBlob);
  EXPECT_EQ(data, message);
}

TEST_F(CryptManagerTest, RefusesSessionKeysItCannotOpen) {
  crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  std::string cipherText = message;
  const std::string good = EncryptForPlayer(cipherText);
  auto changed = [&](size_t at, char value) {
    std::string blob = good;
    blob[at] = value;
    return blob;
  };
  std::string foreign = message;
  std::string foreignBlob = testing::AuthorKey().PublicKeyBlob();
  crypt.EncryptMessage(foreign, foreignBlob);
  const struct {
    const char* what;
    std::string blob;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"truncated", good.substr(0, 139)},
      {"one byte more", good + "x"},
      {"not a SIMPLEBLOB", changed(0, 6)},
      {"wrong version", changed(1, 1)},
      {"not RC4", changed(4, 0x02)},
      {"not wrapped with RSA key exchange", changed(9, 0x24)},
      {"damaged wrapping", changed(40, static_cast<char>(good[40] ^ 1))},
      {"made for another key", foreignBlob},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = cipherText;
    EXPECT_THAT([&] { crypt.DecryptMessage(data, c.blob); },
                ::testing::ThrowsMessage<std::runtime_error>("Unable Import Session Key"));
    EXPECT_EQ(data, cipherText);
  }
}

TEST_F(CryptManagerTest, RefusesKeysThatAreNotPublicKeyBlobs) {
  std::string damaged = PlayerKey().PublicKeyBlob();
  damaged[8] = 'X';  // magic "RSA1"
  for (const std::string& keyBlob :
       {std::string(), std::string("garbage"), PlayerKey().PrivateKeyBlob(),
        PlayerKey().ProtectedPrivateKeyBlob(), PlayerKey().PublicKeyBlob().substr(0, 100),
        damaged}) {
    std::string data = message;
    std::string blob = keyBlob;
    EXPECT_THAT([&] { crypt.EncryptMessage(data, blob); },
                ::testing::ThrowsMessage<std::runtime_error>("Unable Import Public Key"));
    EXPECT_EQ(data, message);
    EXPECT_EQ(blob, keyBlob);
  }
  // A signature key reads as a public key but cannot wrap a session key.
  std::string signatureKey = PlayerKey().PublicKeyBlob();
  signatureKey[5] = 0x24;
  std::string data = message;
  EXPECT_THAT([&] { crypt.EncryptMessage(data, signatureKey); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Calck Buff Size"));
  EXPECT_EQ(data, message);
}

TEST(CryptManagerGlobal, IsOneInstanceWithTheBuildSettings) {
  EXPECT_EQ(&CryptManager(), &CryptManager());
  EXPECT_EQ(kKeyStoreName, NIMBREL_KEY_STORE_NAME);
  EXPECT_EQ(kPassPhrase, NIMBREL_PASS_PHRASE);
}

// The player's own key is imported without testing its factors for primality again; a
// damaged byte in any of its numbers must still make the import fail.
TEST(KeyBlobTest, TheConsistencyCheckFindsADamagedByteInEveryNumber) {
  const std::string good = PlayerKey().PrivateKeyBlob();
  ASSERT_NE(blob::ImportPrivateKeyBlob(good, blob::TKeyCheck::Consistent), nullptr);
  const size_t bits = static_cast<unsigned char>(good[12]) | static_cast<unsigned char>(good[13])
                                                                 << 8;
  const size_t whole = bits / 8, half = bits / 16;
  // After the 8-byte header and magic, bit length and public exponent: n, p, q, dP, dQ,
  // qInv and d, little-endian.
  const struct {
    const char* number;
    size_t size;
  } numbers[] = {{"public exponent", 4}, {"n", whole}, {"p", half},    {"q", half},
                 {"dP", half},           {"dQ", half}, {"qInv", half}, {"d", whole}};
  size_t at = 16;
  for (const auto& n : numbers) {
    for (size_t offset : {size_t{0}, n.size / 2}) {
      std::string damaged = good;
      damaged[at + offset] ^= 0x10;
      EXPECT_EQ(blob::ImportPrivateKeyBlob(damaged, blob::TKeyCheck::Consistent), nullptr)
          << n.number << " byte " << offset;
    }
    at += n.size;
  }
  EXPECT_EQ(at, good.size());
}

}  // namespace
}  // namespace nimbrel
