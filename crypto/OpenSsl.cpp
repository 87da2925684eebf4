/*
 * Hashes, MACs, RC4 and random draws run here on one library context, built on first use and kept
 * until the program exits. The context fetches its algorithms once, and the functions below borrow
 * them through TheContext instead of looking them up by name on each call. An algorithm that could
 * not be fetched stays null, and its users report that as false, null or an empty string, so
 * callers must test the result. HMAC and random bytes take only the library context and find their
 * algorithm through it.
 */
#include "crypto/OpenSsl.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>

namespace nimbrel::ossl {

void PKeyFree::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

namespace {

struct Context {
  OSSL_LIB_CTX* ctx = nullptr;
  OSSL_PROVIDER* defaultProvider = nullptr;
  OSSL_PROVIDER* legacyProvider = nullptr;
  EVP_CIPHER* rc4 = nullptr;
  EVP_MD* md5 = nullptr;
  EVP_MD* sha256 = nullptr;
  EVP_CIPHER* aes256Gcm = nullptr;

  // OPENSSL_init_crypto has to come before the other OpenSSL calls, since the first of them would
  // otherwise initialise the library with its default options.
  Context() {
    // The system's configuration file sets up the default context, which no call of ours
    // uses; reading it (with its includes) cost 0.8 ms of every start.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    ctx = OSSL_LIB_CTX_new();
    if (!ctx) return;
    // Loading any provider explicitly turns off the automatic fallback to the default one, so both
    // are named: without this line the legacy provider would stand alone and the SHA-256 and AES
    // fetches would fail.
    defaultProvider = OSSL_PROVIDER_load(ctx, "default");
    legacyProvider = OSSL_PROVIDER_load(ctx, "legacy");
    rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
    md5 = EVP_MD_fetch(ctx, "MD5", nullptr);
    sha256 = EVP_MD_fetch(ctx, "SHA256", nullptr);
    aes256Gcm = EVP_CIPHER_fetch(ctx, "AES-256-GCM", nullptr);
  }
  // Teardown runs in reverse: the fetched algorithms go before the providers that implement them,
  // and the context goes last.
  ~Context() {
    EVP_CIPHER_free(aes256Gcm);
    EVP_MD_free(sha256);
    EVP_MD_free(md5);
    EVP_CIPHER_free(rc4);
    if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider) OSSL_PROVIDER_unload(defaultProvider);
    OSSL_LIB_CTX_free(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// A function-local static is built by the first caller, with other threads waiting for it.
// Pointers taken from it are borrowed: callers must not free them.
Context& TheContext() {
  static Context context;
  return context;
}

}  // namespace

OSSL_LIB_CTX* LibCtx() {
  return TheContext().ctx;
}

bool Rc4Available() {
  return TheContext().rc4 != nullptr;
}

bool Md5Available() {
  return TheContext().md5 != nullptr;
}

bool Rc4(std::string& data, std::string_view key, size_t from) {
  EVP_CIPHER* cipher = TheContext().rc4;
  // A start equal to the size passes and changes nothing; a start beyond it is refused, which also
  // keeps the subtraction in the loop from wrapping.
  if (!cipher || key.empty() || key.size() > static_cast<size_t>(EVP_MAX_KEY_LENGTH) ||
      from > data.size()) {
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  // The order matters: choose the cipher, set the key length, then give the key. RC4 defaults to
  // 16 bytes, so handing over a 5-byte key before setting the length would read past its end.
  if (!ctx || !EVP_EncryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) ||
      !EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) ||
      !EVP_EncryptInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           nullptr, nullptr)) {
    return false;
  }
  // EVP lengths are int: feed large buffers in pieces (the key stream runs on).
  constexpr size_t kChunk = size_t{1} << 30;
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  // With from = 8 and a size of 2^30 + 100, the pieces are 2^30 and then 92 bytes. The context is
  // not initialised again between them, as that would restart the key stream.
  for (size_t done = from; done < data.size();) {
    const int piece = static_cast<int>(std::min(kChunk, data.size() - done));
    int written = 0;
    if (!EVP_EncryptUpdate(ctx.get(), bytes + done, &written, bytes + done, piece) ||
        written != piece) {
      return false;
    }
    done += static_cast<size_t>(piece);
  }
  unsigned char tail[EVP_MAX_BLOCK_LENGTH];
  int tailLength = 0;
  // A stream cipher holds nothing back, so a non-empty tail counts as failure.
  return EVP_EncryptFinal_ex(ctx.get(), tail, &tailLength) && tailLength == 0;
}

std::string Md5(std::string_view bytes) {
  EVP_MD* md5 = TheContext().md5;
  if (!md5) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, md5, nullptr)) return {};
  return std::string(reinterpret_cast<char*>(digest), length);
}

const EVP_MD* Sha256Md() {
  return TheContext().sha256;
}

const EVP_CIPHER* Aes256Gcm() {
  return TheContext().aes256Gcm;
}

std::string Sha256(std::string_view bytes) {
  const EVP_MD* sha256 = Sha256Md();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!sha256 || !EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256, nullptr) ||
      length != 32)
    return {};
  return std::string(reinterpret_cast<char*>(digest), length);
}

TSha256::TSha256() : ctx_(EVP_MD_CTX_new()) {
  const EVP_MD* sha256 = Sha256Md();
  // From here on ok_ is the one record of success: Add and Finish do nothing with the digest
  // context once it is false.
  ok_ = ctx_ && sha256 && EVP_DigestInit_ex(ctx_, sha256, nullptr);
}

TSha256::~TSha256() {
  EVP_MD_CTX_free(ctx_);
}

void TSha256::Add(std::string_view bytes) {
  if (ok_) ok_ = EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

std::string TSha256::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool done = ok_ && EVP_DigestFinal_ex(ctx_, digest, &length) && length == 32;
  // The digest context is spent after the final call, so a second Finish returns empty and a later
  // Add is ignored.
  ok_ = false;
  return done ? std::string(reinterpret_cast<char*>(digest), length) : std::string();
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  char digest[] = "SHA256";
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (!EVP_Q_mac(LibCtx(), "HMAC", nullptr, digest, nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                 &length) ||
      length != 32)
    return {};
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  // A count of zero skips the draw and returns an empty string, the same value as a failure; a
  // caller that needs bytes compares the size with what it asked for.
  if (count && RAND_bytes_ex(LibCtx(), reinterpret_cast<unsigned char*>(out.data()), count, 0) != 1)
    return {};
  return out;
}

}  // namespace nimbrel::ossl
