#include "crypto/CryptManager.h"

#include <stdexcept>

#include "crypto/KeyBlob.h"
#include "crypto/OpenSsl.h"

namespace nimbrel {

TKeyStore::TKeyStore() {
  // The library context must outlive the keys held here.
  ossl::LibCtx();
}

TKeyStore& TKeyStore::Process() {
  static TKeyStore store;
  return store;
}

void TKeyStore::Open(const std::string& name) {
  std::lock_guard lock(mutex_);
  containers_.try_emplace(name);
}

bool TKeyStore::HasContainer(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return containers_.count(name) != 0;
}

void TKeyStore::SetExchangeKey(const std::string& name, std::shared_ptr<EVP_PKEY> key) {
  std::lock_guard lock(mutex_);
  containers_[name] = std::move(key);
}

std::shared_ptr<EVP_PKEY> TKeyStore::ExchangeKey(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = containers_.find(name);
  return it == containers_.end() ? nullptr : it->second;
}

std::shared_ptr<EVP_PKEY> TKeyStore::KeyImportedFrom(const std::string& name,
                                                     const std::string& source) const {
  std::lock_guard lock(mutex_);
  auto container = containers_.find(name);
  auto import = imported_.find(name);
  if (container == containers_.end() || !container->second || import == imported_.end() ||
      import->second.first != source || import->second.second.lock() != container->second)
    return nullptr;
  return container->second;
}

void TKeyStore::SetImportedKey(const std::string& name, std::shared_ptr<EVP_PKEY> key,
                               const std::string& source) {
  std::lock_guard lock(mutex_);
  imported_[name] = {source, key};
  containers_[name] = std::move(key);
}

void TCryptManager::OpenStore() {
  if (KeyStoreName.empty()) throw std::runtime_error("KeyStoreName Must be set");
  store_.Open(KeyStoreName);
}

void TCryptManager::ImportProtectedKey(const std::string& keyBlob, const std::string& passPhrase) {
  OpenStore();
  // The lock check and the shell both import the copy's key: the same blob and pass phrase
  // give the same pair, which the container still holds, so it is opened and checked once.
  const std::string source = ossl::Sha256(passPhrase + '\0' + keyBlob);
  if (!source.empty() && store_.KeyImportedFrom(KeyStoreName, source)) return;
  // The player's own key: checked in full when the copy was built.
  ossl::PKeyPtr pair =
      blob::UnprotectPrivateKeyBlob(keyBlob, passPhrase, blob::TKeyCheck::Consistent);
  store_.SetImportedKey(KeyStoreName, std::shared_ptr<EVP_PKEY>(pair.release(), ossl::PKeyFree{}),
                        source);
}

void TCryptManager::DecryptMessage(std::string& data, const std::string& sessionKeyBlob) {
  OpenStore();
  std::shared_ptr<EVP_PKEY> key = store_.ExchangeKey(KeyStoreName);
  if (!key) throw std::runtime_error("Unable Get User Key");
  blob::DecryptWithKey(key.get(), data, sessionKeyBlob);
}

void TCryptManager::EncryptMessage(std::string& data, std::string& keyBlob) {
  OpenStore();
  blob::EncryptForPublicKeyBlob(data, keyBlob);
}

TCryptManager& CryptManager() {
  static TCryptManager manager;
  return manager;
}

}  // namespace nimbrel
