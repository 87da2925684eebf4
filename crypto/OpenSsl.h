#pragma once
// Shared OpenSSL plumbing: our own library context (with the legacy provider for RC4),
// owning pointers and the primitives. Every OpenSSL call of the program runs in this one
// context: each context builds its name and algorithm tables on first use, which costs
// milliseconds at start-up, so the default context is never touched.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace nimbrel::ossl {

struct PKeyFree {
  void operator()(EVP_PKEY* key) const;
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using SharedPKey = std::shared_ptr<EVP_PKEY>;

// The library context every crypto call of ours runs in: default and legacy providers.
OSSL_LIB_CTX* LibCtx();

// Whether the context offers RC4 (legacy provider) and MD5.
bool Rc4Available();
bool Md5Available();

// RC4 over the bytes of `data` from `from` on, in place (encryption and decryption are the
// same). False when the cipher cannot run (no legacy provider, bad key length).
bool Rc4(std::string& data, std::string_view key, size_t from = 0);

// The 16-byte MD5 of `bytes`; empty when the digest is unavailable.
std::string Md5(std::string_view bytes);

// `count` random bytes from the context's generator; empty on failure.
std::string RandomBytes(size_t count);

// SHA-256 and AES-256-GCM of the context; null when unavailable.
const EVP_MD* Sha256Md();
const EVP_CIPHER* Aes256Gcm();

// The 32-byte SHA-256 of `bytes`; empty when the digest is unavailable.
std::string Sha256(std::string_view bytes);

// SHA-256 of bytes given a part at a time.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Add(std::string_view bytes);
  // The 32-byte digest of everything added; empty when the digest is unavailable.
  std::string Finish();

 private:
  EVP_MD_CTX* ctx_ = nullptr;
  bool ok_ = false;
};

// The 32-byte HMAC-SHA256 of `data` under `key`; empty when it cannot be computed.
std::string HmacSha256(std::string_view key, std::string_view data);

}  // namespace nimbrel::ossl
