#include "crypto/AuthorKeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "crypto/Base64.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/XmlCrypt.h"

namespace nimbrel {
namespace {

using testing::AuthorKey;
using testing::PlayerKey;

TEST(AuthorKeys, ExportsTheBlobsOfA1024BitKeyExchangeKey) {
  const TRsaKey& key = PlayerKey();
  EXPECT_EQ(key.Bits(), 1024);
  const std::string privateBlob = key.PrivateKeyBlob();
  ASSERT_EQ(privateBlob.size(), 596u);
  EXPECT_EQ(privateBlob.substr(0, 16),
            std::string("\x07\x02\x00\x00\x00\xa4\x00\x00RSA2\x00\x04\x00\x00", 16));
  const std::string publicBlob = key.PublicKeyBlob();
  ASSERT_EQ(publicBlob.size(), 148u);
  EXPECT_EQ(publicBlob.substr(0, 16),
            std::string("\x06\x02\x00\x00\x00\xa4\x00\x00RSA1\x00\x04\x00\x00", 16));
  // Exponent and modulus are the same in both blobs.
  EXPECT_EQ(privateBlob.substr(16, 132), publicBlob.substr(16));

  const std::string protectedBlob = key.ProtectedPrivateKeyBlob();
  ASSERT_EQ(protectedBlob.size(), 596u);
  EXPECT_EQ(protectedBlob.substr(0, 8), privateBlob.substr(0, 8));
  EXPECT_NE(protectedBlob.substr(8), privateBlob.substr(8));

  EXPECT_EQ(TRsaKey::FromPrivateKeyBlob(privateBlob).PrivateKeyBlob(), privateBlob);
  const TRsaKey publicOnly = TRsaKey::FromPublicKeyBlob(publicBlob);
  EXPECT_FALSE(publicOnly.HasPrivateKey());
  EXPECT_EQ(publicOnly.PublicKeyBlob(), publicBlob);
  EXPECT_THAT([&] { publicOnly.PrivateKeyBlob(); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Export Key"));
  EXPECT_THAT([&] { TRsaKey::FromPrivateKeyBlob(protectedBlob); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Private Key"));
  EXPECT_THAT([&] { TRsaKey::FromPublicKeyBlob(privateBlob); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Public Key"));
}

TEST(AuthorKeys, PemRoundTripsWithAndWithoutPassPhrase) {
  const TRsaKey& key = AuthorKey();
  const std::string plainPem = key.PrivateKeyPem();
  EXPECT_EQ(plainPem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(TRsaKey::FromPrivateKeyPem(plainPem).PrivateKeyBlob(), key.PrivateKeyBlob());

  const std::string lockedPem = key.PrivateKeyPem("author secret");
  EXPECT_EQ(lockedPem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(TRsaKey::FromPrivateKeyPem(lockedPem, "author secret").PrivateKeyBlob(),
            key.PrivateKeyBlob());
  // Without its pass phrase it fails at once and never prompts.
  EXPECT_THAT([&] { TRsaKey::FromPrivateKeyPem(lockedPem); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Private Key"));
  EXPECT_THAT([&] { TRsaKey::FromPrivateKeyPem(lockedPem, "wrong"); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Private Key"));
  EXPECT_THAT([&] { TRsaKey::FromPrivateKeyPem(key.PublicKeyPem()); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Private Key"));
  EXPECT_THAT([&] { TRsaKey::FromPrivateKeyPem("not a key"); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Private Key"));
}

TEST(AuthorKeys, PrivateKeyFileIsForTheOwnerOnly) {
  testing::TTempFolder dir;
  const std::string path = dir / "author.pem";
  testing::WriteFile(path, "old");
  ::chmod(path.c_str(), 0644);
  AuthorKey().SavePrivateKeyPem(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(TRsaKey::LoadPrivateKeyPem(path).PublicKeyBlob(), AuthorKey().PublicKeyBlob());
  EXPECT_THAT([&] { TRsaKey::LoadPrivateKeyPem(dir / "missing.pem"); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Read Private Key"));
  EXPECT_THAT([&] { AuthorKey().SavePrivateKeyPem(dir / "no/such/folder.pem"); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Write Private Key"));
}

// The pack tool seals a document for the player's public key; the player opens it with
// its protected key.
TEST(AuthorKeys, PackedEnvelopeOpensInThePlayer) {
  const std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?><tp-settings/>";
  const std::string envelopeBytes = EncryptEnvelope(document, PlayerKey().PublicKeyBlob());
  EXPECT_EQ(envelopeBytes.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", 0),
            0u);

  TKeyStore store;
  TCryptManager crypt(store);
  crypt.KeyStoreName = std::string(kKeyStoreName);
  crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  TXmlCryptManager player(crypt);
  player.LoadEnvelope(envelopeBytes);
  std::string output;
  player.DecryptDocument(output);
  EXPECT_EQ(output, document);

  EXPECT_THAT([&] { EncryptEnvelope(document, PlayerKey().PrivateKeyBlob()); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Import Public Key"));
}

// The player seals its results for the author's key; the results tool opens them with
// the author's PEM key.
TEST(AuthorKeys, ResultsEnvelopeOpensWithTheAuthorsPem) {
  const std::string results =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test-results/>";
  TKeyStore store;
  TCryptManager crypt(store);
  crypt.KeyStoreName = "Player";
  TXmlCryptManager player(crypt);
  std::string data = results;
  player.EncryptDocument(data, Base64Encode(AuthorKey().PublicKeyBlob()));
  const std::string envelopeBytes = player.SaveEnvelope();

  EXPECT_EQ(DecryptEnvelope(envelopeBytes, AuthorKey().PrivateKeyPem()), results);
  EXPECT_EQ(DecryptEnvelope(envelopeBytes, AuthorKey().PrivateKeyPem("pw"), "pw"), results);
  EXPECT_THAT([&] { DecryptEnvelope(envelopeBytes, PlayerKey()); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Import Session Key"));
  EXPECT_THAT([&] { DecryptEnvelope("", AuthorKey()); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Extract Session Key"));
  EXPECT_THAT(
      [&] {
        DecryptEnvelope(envelopeBytes, TRsaKey::FromPublicKeyBlob(AuthorKey().PublicKeyBlob()));
      },
      ::testing::ThrowsMessage<std::runtime_error>("Unable Get User Key"));
}

}  // namespace
}  // namespace nimbrel
