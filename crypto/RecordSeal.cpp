/*
 * Derives one AES key from a private key at construction, then uses it to seal and open
 * independent records. Seal takes a nonce from a pool shared by all copies of the object and
 * writes nonce, cipher text and tag into one string; Open splits that string by the same fixed
 * sizes and returns the text only after the tag has been verified. The associated data are
 * authenticated but not stored, so Open needs exactly the bytes that Seal was given. Setup and
 * sealing faults throw, while a record that does not open gives nullopt.
 */
#include "crypto/RecordSeal.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "crypto/CryptManager.h"
#include "crypto/OpenSsl.h"

namespace nimbrel {

namespace {

constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
// Ties the literal sizes in the header to the constants used here, so that changing one side alone
// does not compile.
static_assert(TRecordSeal::SealedSize(0) == kNonce + kTag);

struct TCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("Record seal: ") + what);
}

}  // namespace

// One draw from the random source cost more than the rest of sealing a short record (about
// 12 us of 19 in a page turn), so the nonces are drawn 64 at a time.
class TRecordSeal::TNonces {
 public:
  // The next nonce into OUT (kNonce bytes); false when the random source fails.
  bool Next(unsigned char* out) {
    // The lock covers the refill and the index together, so two threads cannot take the same slot.
    std::lock_guard<std::mutex> hold(lock_);
    // A forked child must not hand out the nonces its parent holds.
    const pid_t pid = getpid();
    // Suppose the parent has used 10 of 64 when it forks: both processes would go on with slot 10,
    // and GCM loses its secrecy and its authentication when a nonce repeats under one key. Marking
    // the pool as used up makes the child draw its own. The first call also comes through here, as
    // pid_ starts at 0.
    if (pid != pid_) {
      pid_ = pid;
      used_ = kBatch;
    }
    if (used_ == kBatch) {
      // On failure used_ stays at kBatch, so the next call tries to draw again instead of handing
      // out old pool bytes.
      if (RAND_bytes_ex(ossl::LibCtx(), pool_.data(), pool_.size(), 0) != 1) return false;
      used_ = 0;
    }
    // Slot 3, for example, is bytes 36 to 47 of the pool.
    std::memcpy(out, pool_.data() + used_ * kNonce, kNonce);
    ++used_;
    return true;
  }

 private:
  static constexpr size_t kBatch = 64;
  std::mutex lock_;
  std::array<unsigned char, kBatch * kNonce> pool_{};
  size_t used_ = kBatch;
  pid_t pid_ = 0;
};

TRecordSeal::TRecordSeal(const EVP_PKEY& pair, std::string_view purpose)
    : nonces_(std::make_shared<TNonces>()) {
  unsigned char* der = nullptr;
  // The encoded private key is the input secret of the derivation. The encoding, the digest and
  // the purpose all shape the result, so changing any of them leaves existing records unreadable.
  int derLen = i2d_PrivateKey(&pair, &der);
  if (derLen <= 0) Fail("the key pair has no private key");
  std::string secret(reinterpret_cast<char*>(der), static_cast<size_t>(derLen));
  OPENSSL_clear_free(der, static_cast<size_t>(derLen));
  EVP_KDF* kdf = EVP_KDF_fetch(ossl::LibCtx(), "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The derivation context holds its own reference to the algorithm, so this one can go at once.
  EVP_KDF_free(kdf);
  if (!ctx) Fail("HKDF is not available");
  char digest[] = "SHA256";
  std::string info(purpose);
  // These parameters point into digest, secret and info without copying them; all three must stay
  // alive and unchanged until the derivation has run.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end()};
  // HKDF fills as many bytes as it is asked for; 32 is the AES-256 key length.
  key_.assign(32, '\0');
  int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(key_.data()), key_.size(), params);
  EVP_KDF_CTX_free(ctx);
  OPENSSL_cleanse(secret.data(), secret.size());
  if (ok != 1) Fail("the key cannot be derived");
}

TRecordSeal TRecordSeal::ForContainer(const std::string& name, std::string_view purpose) {
  std::shared_ptr<EVP_PKEY> key = TKeyStore::Process().ExchangeKey(name);
  if (!key) Fail("the key container holds no key");
  // The pair is needed only while the constructor runs, since the seal keeps just the derived key.
  return TRecordSeal(*key, purpose);
}

std::string TRecordSeal::Seal(std::string_view plain, std::string_view associated) const {
  std::string out(SealedSize(plain.size()), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!nonces_->Next(o)) Fail("no random bytes");
  TCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // A null output pointer marks the associated data, which GCM takes before any text. The nonce is
  // read from the start of the output, where it already stands. For 5 bytes of text the result is
  // 33 bytes: nonce 0 to 11, cipher text 12 to 16, tag 17 to 32.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), ossl::Aes256Gcm(), nullptr, U(key_), o) != 1 ||
      (!associated.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(associated),
                                                static_cast<int>(associated.size())) != 1) ||
      EVP_EncryptUpdate(ctx.get(), o + kNonce, &len, U(plain), static_cast<int>(plain.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kNonce + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, o + kNonce + plain.size()) != 1)
    Fail("encryption failed");
  return out;
}

std::optional<std::string> TRecordSeal::Open(std::string_view sealed,
                                             std::string_view associated) const {
  // Keeps the next subtraction from wrapping. A record of exactly 28 bytes is valid in length and
  // holds an empty text.
  if (sealed.size() < kNonce + kTag) return std::nullopt;
  const size_t n = sealed.size() - kNonce - kTag;
  std::string out(n, '\0');
  TCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  std::string tag(sealed.substr(kNonce + n));
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), ossl::Aes256Gcm(), nullptr, U(key_), U(sealed)) != 1)
    return std::nullopt;
  if (!associated.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(associated),
                                               static_cast<int>(associated.size())) != 1)
    return std::nullopt;
  // The decrypted bytes are unproven until the final call has compared the tag, so the tag is set
  // before it and the buffer is returned only after it succeeds.
  if (EVP_DecryptUpdate(ctx.get(), o, &len, U(sealed.substr(kNonce)), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + len, &len) != 1)
    return std::nullopt;
  return out;
}

}  // namespace nimbrel
