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

void TCryptManager::OpenStore() {
  if (KeyStoreName.empty()) throw std::runtime_error("KeyStoreName Must be set");
  store_.Open(KeyStoreName);
}

void TCryptManager::ImportProtectedKey(const std::string& keyBlob, const std::string& passPhrase) {
  OpenStore();
  // The player's own key: checked in full when the copy was built.
  ossl::PKeyPtr pair =
      blob::UnprotectPrivateKeyBlob(keyBlob, passPhrase, blob::TKeyCheck::Consistent);
  store_.SetExchangeKey(KeyStoreName, std::shared_ptr<EVP_PKEY>(pair.release(), ossl::PKeyFree{}));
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
