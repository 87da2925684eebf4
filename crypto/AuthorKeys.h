#pragma once
// The author's side of the keys: the key pair of a player copy and the author's own key,
// their blobs and PEM files, and the envelopes the tools read and write.

#include <optional>
#include <string>

#include "crypto/CryptManager.h"
#include "crypto/OpenSsl.h"

namespace nimbrel {

// An RSA key-exchange key: a full pair, or a public key only.
class TRsaKey {
 public:
  static constexpr int kDefaultBits = 1024;

  // Throws "Unable Generate Key Pair".
  static TRsaKey Generate(int bits = kDefaultBits);
  // Throw "Unable Read Private Key" / "Unable Read Public Key".
  static TRsaKey FromPrivateKeyBlob(const std::string& blob);
  static TRsaKey FromPublicKeyBlob(const std::string& blob);
  // PEM private key (PKCS#8, or the traditional RSA form); `passPhrase` opens an encrypted
  // one. Throws "Unable Read Private Key".
  static TRsaKey FromPrivateKeyPem(const std::string& pem, const std::string& passPhrase = {});
  // Reads a PEM file; throws "Unable Read Private Key" also when the file cannot be read.
  static TRsaKey LoadPrivateKeyPem(const std::string& path, const std::string& passPhrase = {});

  bool HasPrivateKey() const;
  int Bits() const;
  EVP_PKEY* Key() const { return key_.get(); }

  // Blobs and PEM; the private exports throw "Unable Export Key" on a public key.
  std::string PrivateKeyBlob() const;  // 596 bytes for 1024 bits
  std::string PublicKeyBlob() const;   // 148 bytes for 1024 bits
  // The PRIVATEKEYBLOB with its key material RC4-encrypted under the pass-phrase key.
  std::string ProtectedPrivateKeyBlob(
      const std::string& passPhrase = std::string(kPassPhrase)) const;
  // PKCS#8; with a pass phrase, encrypted (AES-256-CBC, PBKDF2).
  std::string PrivateKeyPem(const std::string& passPhrase = {}) const;
  std::string PublicKeyPem() const;
  // Writes the PEM to a file created with mode 0600 (an existing file is replaced).
  // Throws "Unable Write Private Key".
  void SavePrivateKeyPem(const std::string& path, const std::string& passPhrase = {}) const;

 private:
  TRsaKey(ossl::PKeyPtr key, bool hasPrivateKey)
      : key_(std::move(key)), hasPrivateKey_(hasPrivateKey) {}
  ossl::SharedPKey key_;
  bool hasPrivateKey_ = false;
};

// The cipher service of the author's tools: decrypts with the author's private key and
// encrypts for any PUBLICKEYBLOB, without a key store.
class TAuthorCipher : public TMessageCipher {
 public:
  TAuthorCipher() = default;
  explicit TAuthorCipher(TRsaKey privateKey) : key_(std::move(privateKey)) {}
  void DecryptMessage(std::string& data, const std::string& sessionKeyBlob) override;
  void EncryptMessage(std::string& data, std::string& keyBlob) override;

 private:
  std::optional<TRsaKey> key_;
};

// The inner document of an envelope, decrypted with the author's private key.
std::string DecryptEnvelope(const std::string& envelope, const TRsaKey& privateKey);
std::string DecryptEnvelope(const std::string& envelope, const std::string& privateKeyPem,
                            const std::string& passPhrase = {});

// The envelope bytes of `document` encrypted for a PUBLICKEYBLOB (raw bytes, not Base64).
std::string EncryptEnvelope(const std::string& document, const std::string& publicKeyBlob);

}  // namespace nimbrel
