#pragma once
// The player's key store and cipher service: an RSA key-exchange key pair per named
// container, kept in memory for the life of the process, and RC4 messages whose session
// key is wrapped for such a pair (CryptoAPI blob conventions).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace nimbrel {

// Build settings: the player's key container and the pass phrase of its embedded key.
inline constexpr std::string_view kKeyStoreName = NIMBREL_KEY_STORE_NAME;
inline constexpr std::string_view kPassPhrase = NIMBREL_PASS_PHRASE;

// Encrypts and decrypts messages with wrapped RC4 session keys; the envelope runs on it.
class TMessageCipher {
 public:
  virtual ~TMessageCipher() = default;
  // `data` holds cipher text and is decrypted in place; `sessionKeyBlob` is a SIMPLEBLOB.
  virtual void DecryptMessage(std::string& data, const std::string& sessionKeyBlob) = 0;
  // `data` holds plain text and is encrypted in place; `keyBlob` holds a PUBLICKEYBLOB on
  // entry and the SIMPLEBLOB of the new session key on return.
  virtual void EncryptMessage(std::string& data, std::string& keyBlob) = 0;
};

// Named containers, each holding at most one key-exchange key pair. Never written to disk.
class TKeyStore {
 public:
  TKeyStore();
  // The store shared by the whole process.
  static TKeyStore& Process();

  // Creates the container when it does not exist yet.
  void Open(const std::string& name);
  bool HasContainer(const std::string& name) const;
  void SetExchangeKey(const std::string& name, std::shared_ptr<EVP_PKEY> key);
  // Null when the container or its key does not exist.
  std::shared_ptr<EVP_PKEY> ExchangeKey(const std::string& name) const;

  // The container's key when it is still the one imported from the protected key whose
  // digest (with its pass phrase) is `source`; null otherwise.
  std::shared_ptr<EVP_PKEY> KeyImportedFrom(const std::string& name,
                                            const std::string& source) const;
  // Sets the container's key and notes what it was imported from.
  void SetImportedKey(const std::string& name, std::shared_ptr<EVP_PKEY> key,
                      const std::string& source);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<EVP_PKEY>> containers_;
  std::map<std::string, std::pair<std::string, std::weak_ptr<EVP_PKEY>>> imported_;
};

class TCryptManager : public TMessageCipher {
 public:
  explicit TCryptManager(TKeyStore& store = TKeyStore::Process()) : store_(store) {}

  // The container every operation works on; must be set before use.
  std::string KeyStoreName;

  // Imports the protected PRIVATEKEYBLOB as the container's key-exchange pair.
  void ImportProtectedKey(const std::string& keyBlob, const std::string& passPhrase);
  void DecryptMessage(std::string& data, const std::string& sessionKeyBlob) override;
  void EncryptMessage(std::string& data, std::string& keyBlob) override;

 private:
  void OpenStore();
  TKeyStore& store_;
};

// The process's one cipher service (its KeyStoreName is empty until the shell sets it).
TCryptManager& CryptManager();

}  // namespace nimbrel
