/*
 * Converts RSA keys and RC4 session keys between OpenSSL and CryptoAPI blobs, and encrypts
 * messages with them. Imports check the blob header, let OpenSSL parse the rest and then check the
 * key's numbers. A protected private key is the same blob with RC4 run over what follows the
 * header, under a key hashed from the pass phrase. A message is encrypted under a new session key
 * that travels RSA-wrapped in a SIMPLEBLOB, and decrypting opens that blob first. Imports, exports
 * and OpenSimpleBlob report failure as null or empty, while the message functions throw.
 */
#include "crypto/KeyBlob.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <stdexcept>

namespace nimbrel::blob {

namespace {

using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

[[noreturn]] void Fail(const char* message) {
  throw std::runtime_error(message);
}

// Wipes key material held in a temporary buffer.
struct Wiped {
  std::string bytes;
  // Runs on early returns and when an exception unwinds the scope too, so the functions below need
  // no wiping code on those paths.
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The caller must make sure that four bytes exist at `at`. Bytes 01 02 00 00 give 0x0201. The cast
// to unsigned char prevents sign extension, which would turn 0x80 into 0xFFFFFF80 and spoil the
// higher bytes.
std::uint32_t ReadLe32(std::string_view bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

void AppendLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Type, version and algorithm of a key BLOB header.
bool HeaderIs(std::string_view blob, std::uint8_t type, std::uint32_t algorithm) {
  // The size test has to come first, since the others index into the header. Bytes 2 and 3 are not
  // compared.
  return blob.size() >= kHeaderSize && static_cast<unsigned char>(blob[0]) == type &&
         static_cast<unsigned char>(blob[1]) == kBlobVersion && ReadLe32(blob, 4) == algorithm;
}

PKeyCtxPtr ContextFor(EVP_PKEY* key) {
  return PKeyCtxPtr(EVP_PKEY_CTX_new_from_pkey(ossl::LibCtx(), key, nullptr), &EVP_PKEY_CTX_free);
}

// The i2b writers return a byte count, not 1, so anything above zero is success. Empty means a
// null key or a failed write.
std::string Export(const EVP_PKEY* key, int (*write)(BIO*, const EVP_PKEY*)) {
  if (!key) return {};
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || write(bio.get(), key) <= 0) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using BnCtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// OpenSSL allocates the number because `bn` starts as null, and the returned pointer owns it. A
// parameter the key lacks leaves null, which NumbersConsistent tests for.
BnPtr Number(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  return BnPtr(bn, &BN_clear_free);
}

// The RSA numbers of a two-prime key fit one another: n = p q, e dP = 1 (mod p - 1),
// e dQ = 1 (mod q - 1), q qInv = 1 (mod p), and d agrees with dP and dQ.
bool NumbersConsistent(const EVP_PKEY* key) {
  BnPtr n = Number(key, OSSL_PKEY_PARAM_RSA_N), e = Number(key, OSSL_PKEY_PARAM_RSA_E),
        d = Number(key, OSSL_PKEY_PARAM_RSA_D), p = Number(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
        q = Number(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
        dp = Number(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
        dq = Number(key, OSSL_PKEY_PARAM_RSA_EXPONENT2),
        qinv = Number(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  BnCtxPtr ctx(BN_CTX_secure_new(), &BN_CTX_free);
  BnPtr t(BN_secure_new(), &BN_clear_free), p1(BN_secure_new(), &BN_clear_free),
      q1(BN_secure_new(), &BN_clear_free);
  if (!n || !e || !d || !p || !q || !dp || !dq || !qinv || !ctx || !t || !p1 || !q1) return false;
  // An odd e other than 1 and factors above 1 are required first, so that p - 1 and q - 1 are
  // nonzero when they serve as moduli below.
  if (BN_is_one(e.get()) || !BN_is_odd(e.get()) || BN_cmp(p.get(), BN_value_one()) <= 0 ||
      BN_cmp(q.get(), BN_value_one()) <= 0)
    return false;
  // The calculation passed as `ok` has finished before the body reads `value`, so `t` already
  // holds the new result; after a failure it is not read.
  auto is = [&](bool ok, const BIGNUM* value, int expected) {
    return ok && BN_is_word(value, static_cast<BN_ULONG>(expected));
  };
  // Example: p = 11, q = 5, n = 55, e = 3, d = 27, dP = 7, dQ = 3, qInv = 9. Then 3 * 7 = 21 is 1
  // mod 10, 3 * 3 = 9 is 1 mod 4, 5 * 9 = 45 is 1 mod 11, and 27 leaves 7 mod 10 and 3 mod 4.
  bool ok = BN_mul(t.get(), p.get(), q.get(), ctx.get()) == 1 && BN_cmp(t.get(), n.get()) == 0;
  ok = ok && BN_sub(p1.get(), p.get(), BN_value_one()) == 1 &&
       BN_sub(q1.get(), q.get(), BN_value_one()) == 1;
  ok = is(ok && BN_mod_mul(t.get(), e.get(), dp.get(), p1.get(), ctx.get()) == 1, t.get(), 1);
  ok = is(ok && BN_mod_mul(t.get(), e.get(), dq.get(), q1.get(), ctx.get()) == 1, t.get(), 1);
  ok = is(ok && BN_mod_mul(t.get(), q.get(), qinv.get(), p.get(), ctx.get()) == 1, t.get(), 1);
  ok = ok && BN_nnmod(t.get(), d.get(), p1.get(), ctx.get()) == 1 && BN_cmp(t.get(), dp.get()) == 0;
  ok = ok && BN_nnmod(t.get(), d.get(), q1.get(), ctx.get()) == 1 && BN_cmp(t.get(), dq.get()) == 0;
  return ok;
}

}  // namespace

// The digest is used directly as the key, so the same pass phrase gives the same key again and
// UnprotectPrivateKeyBlob can rebuild what ProtectPrivateKeyBlob used.
std::string PassPhraseKey(std::string_view passPhrase) {
  if (!ossl::Md5Available()) Fail("Unable Create Hash");
  std::string key = ossl::Md5(passPhrase);
  if (key.size() != kSessionKeySize) Fail("Unable Hash Data");
  return key;
}

// Keeps the first 5 bytes and fills up to 16 with zeros. The zeros matter: RC4 mixes in the key
// length, so the bare 5 bytes would give a different key stream.
std::string FortyBitForm(std::string_view key) {
  std::string out(key.substr(0, kFortyBitKeySize));
  out.resize(kSessionKeySize, '\0');
  return out;
}

ossl::PKeyPtr ImportPrivateKeyBlob(std::string_view blob, TKeyCheck check) {
  if (!HeaderIs(blob, kPrivateKeyBlob, kCalgRsaKeyx)) return nullptr;
  auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  ossl::PKeyPtr key(b2i_PrivateKey(&in, static_cast<long>(blob.size())));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
  // This shorter check compares the numbers with one another but does not test p and q for being
  // prime; EVP_PKEY_check below does, and takes longer.
  if (check == TKeyCheck::Consistent)
    return NumbersConsistent(key.get()) ? std::move(key) : nullptr;
  PKeyCtxPtr ctx = ContextFor(key.get());
  if (!ctx || EVP_PKEY_check(ctx.get()) != 1) return nullptr;
  return key;
}

ossl::PKeyPtr ImportPublicKeyBlob(std::string_view blob) {
  // A signature key imports too; it fails later, where a key exchange key is needed.
  if (!HeaderIs(blob, kPublicKeyBlob, kCalgRsaKeyx) &&
      !HeaderIs(blob, kPublicKeyBlob, kCalgRsaSign))
    return nullptr;
  auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  ossl::PKeyPtr key(b2i_PublicKey(&in, static_cast<long>(blob.size())));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
  PKeyCtxPtr ctx = ContextFor(key.get());
  if (!ctx || EVP_PKEY_public_check(ctx.get()) != 1) return nullptr;
  return key;
}

std::string ExportPrivateKeyBlob(const EVP_PKEY* key) {
  return Export(key, &i2b_PrivateKey_bio);
}

std::string ExportPublicKeyBlob(const EVP_PKEY* key) {
  return Export(key, &i2b_PublicKey_bio);
}

std::string ProtectPrivateKeyBlob(std::string_view privateKeyBlob, std::string_view passPhrase) {
  if (privateKeyBlob.size() <= kHeaderSize) return {};
  Wiped key{PassPhraseKey(passPhrase)};
  std::string blob(privateKeyBlob);
  // The header stays readable because RC4 starts after it. On failure the copy may still hold the
  // clear key, so it is wiped before returning empty.
  if (!ossl::Rc4(blob, key.bytes, kHeaderSize)) {
    OPENSSL_cleanse(blob.data(), blob.size());
    return {};
  }
  return blob;
}

ossl::PKeyPtr UnprotectPrivateKeyBlob(std::string_view keyBlob, std::string_view passPhrase,
                                      TKeyCheck check) {
  Wiped key{PassPhraseKey(passPhrase)};
  if (!ossl::Rc4Available()) Fail("Unable Create Passowrd Key");
  Wiped fortyBit{FortyBitForm(key.bytes)};
  if (keyBlob.size() > kHeaderSize) {
    // The full key is tried first, then its 40-bit form. Each try decrypts a fresh copy, since a
    // pass with the wrong key scrambles the bytes.
    for (const std::string* candidate : {&key.bytes, &fortyBit.bytes}) {
      Wiped plain{std::string(keyBlob)};
      if (!ossl::Rc4(plain.bytes, *candidate, kHeaderSize) ||
          plain.bytes.compare(kHeaderSize, 4, "RSA2") != 0) {
        continue;
      }
      // Finding "RSA2" only suggests the right key; the import decides, and if it fails the next
      // candidate gets its turn.
      if (ossl::PKeyPtr pair = ImportPrivateKeyBlob(plain.bytes, check)) return pair;
    }
  }
  Fail("Unable Import Key");
}

std::string OpenSimpleBlob(EVP_PKEY* key, std::string_view simpleBlob) {
  constexpr size_t kPrefix = kHeaderSize + 4;
  if (!key || !HeaderIs(simpleBlob, kSimpleBlob, kCalgRc4) || simpleBlob.size() <= kPrefix ||
      ReadLe32(simpleBlob, kHeaderSize) != kCalgRsaKeyx) {
    return {};
  }
  std::string wrapped(simpleBlob.substr(kPrefix));
  // A PKCS#1 block is exactly as long as the modulus, so a 1024-bit key needs 128 wrapped bytes
  // here.
  if (EVP_PKEY_get_size(key) != static_cast<int>(wrapped.size())) return {};
  // CryptoAPI stores the block with its lowest byte first, while OpenSSL expects the highest
  // first.
  std::reverse(wrapped.begin(), wrapped.end());
  PKeyCtxPtr ctx = ContextFor(key);
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return {};
  }
  Wiped plain{std::string(wrapped.size(), '\0')};
  // Goes in as the room available and comes back as the length of the unwrapped key.
  size_t length = plain.bytes.size();
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.bytes.data()), &length,
                       reinterpret_cast<const unsigned char*>(wrapped.data()),
                       wrapped.size()) != 1) {
    return {};
  }
  // RC4 keys of 40 to 128 bits; the 40-bit form carries 11 zero bytes of salt.
  if (length < kFortyBitKeySize || length > kSessionKeySize) return {};
  std::string sessionKey = plain.bytes.substr(0, length);
  if (length == kFortyBitKeySize) sessionKey = FortyBitForm(sessionKey);
  return sessionKey;
}

void EncryptForPublicKeyBlob(std::string& data, std::string& keyBlob) {
  ossl::PKeyPtr publicKey = ImportPublicKeyBlob(keyBlob);
  if (!publicKey) Fail("Unable Import Public Key");

  Wiped sessionKey{ossl::RandomBytes(kSessionKeySize)};
  if (!ossl::Rc4Available() || sessionKey.bytes.size() != kSessionKeySize)
    Fail("Unable Generate Session Key");

  // Only a key exchange key may wrap a session key.
  PKeyCtxPtr ctx = ContextFor(publicKey.get());
  // The first EVP_PKEY_encrypt call has no output buffer and only reports the size needed, 128 for
  // a 1024-bit key; the second does the wrapping.
  size_t wrappedLength = 0;
  if (ReadLe32(keyBlob, 4) != kCalgRsaKeyx || !ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &wrappedLength,
                       reinterpret_cast<const unsigned char*>(sessionKey.bytes.data()),
                       sessionKey.bytes.size()) != 1) {
    Fail("Unable Calck Buff Size");
  }
  std::string wrapped(wrappedLength, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &wrappedLength,
                       reinterpret_cast<const unsigned char*>(sessionKey.bytes.data()),
                       sessionKey.bytes.size()) != 1) {
    Fail("Unable Export Session Key");
  }
  wrapped.resize(wrappedLength);
  std::reverse(wrapped.begin(), wrapped.end());

  // The fixed part takes 1 + 1 + 2 + 4 + 4 = 12 bytes, the prefix OpenSimpleBlob skips, so a
  // 1024-bit key gives 140 bytes in all.
  std::string simpleBlob;
  simpleBlob.push_back(static_cast<char>(kSimpleBlob));
  simpleBlob.push_back(static_cast<char>(kBlobVersion));
  simpleBlob.append(2, '\0');
  AppendLe32(simpleBlob, kCalgRc4);
  AppendLe32(simpleBlob, kCalgRsaKeyx);
  simpleBlob += wrapped;

  // The work is done on copies, and both arguments are replaced only after the last step that can
  // fail, so the caller never gets cipher text without its matching session key blob.
  std::string cipherText = data;
  if (!ossl::Rc4(cipherText, sessionKey.bytes)) Fail("Unable Encrypt Message");
  data = std::move(cipherText);
  keyBlob = std::move(simpleBlob);
}

void DecryptWithKey(EVP_PKEY* key, std::string& data, std::string_view sessionKeyBlob) {
  Wiped sessionKey{OpenSimpleBlob(key, sessionKeyBlob)};
  // A null key, a malformed blob and a failed unwrap all arrive here as an empty session key,
  // before `data` is touched.
  if (sessionKey.bytes.empty()) Fail("Unable Import Session Key");
  std::string plain = data;
  if (!ossl::Rc4(plain, sessionKey.bytes)) Fail("Unable Decrypt Message");
  data = std::move(plain);
}

}  // namespace nimbrel::blob
