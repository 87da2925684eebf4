/*
 * Creates, reads and writes RSA keys as key blobs or PEM text, and opens and seals envelopes with
 * them. The static factories hand a loaded key to the private constructor together with a flag
 * that tells whether its private half is present, and the private exports and the cipher test that
 * flag before they go on. The envelope functions put a TAuthorCipher under a TXmlCryptManager,
 * which has to load or encrypt before its result is taken. Null or empty results from the blob
 * layer become exceptions here.
 */
#include "crypto/AuthorKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crypto/Base64.h"
#include "crypto/KeyBlob.h"
#include "crypto/XmlCrypt.h"

namespace nimbrel {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

[[noreturn]] void Fail(const char* message) {
  throw std::runtime_error(message);
}

BioPtr MemoryBio() {
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio) throw std::bad_alloc();
  return bio;
}

// BIO_get_mem_data lends a pointer into the BIO's own buffer, so the bytes are copied out while
// the BIO still lives. The length is passed on because the buffer is not NUL-terminated.
std::string Drain(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

// Hands the caller's pass phrase to OpenSSL; no pass phrase means none is asked for.
int PassPhraseCallback(char* buffer, int size, int, void* user) {
  const auto* passPhrase = static_cast<const std::string*>(user);
  // Returning -1 makes the read of an encrypted PEM fail. A pass phrase that does not fit is
  // refused, not cut short: with a size of 1024, one of 1025 bytes gives -1.
  if (!passPhrase || passPhrase->empty() || passPhrase->size() > static_cast<size_t>(size))
    return -1;
  std::memcpy(buffer, passPhrase->data(), passPhrase->size());
  return static_cast<int>(passPhrase->size());
}

}  // namespace

TRsaKey TRsaKey::Generate(int bits) {
  // The bit count is a variadic argument that OpenSSL reads as size_t, so the cast must stay; a
  // plain int would be read at the wrong width.
  ossl::PKeyPtr key(EVP_PKEY_Q_keygen(ossl::LibCtx(), nullptr, "RSA", static_cast<size_t>(bits)));
  if (!key) Fail("Unable Generate Key Pair");
  return TRsaKey(std::move(key), true);
}

TRsaKey TRsaKey::FromPrivateKeyBlob(const std::string& blob) {
  ossl::PKeyPtr key = blob::ImportPrivateKeyBlob(blob);
  if (!key) Fail("Unable Read Private Key");
  return TRsaKey(std::move(key), true);
}

TRsaKey TRsaKey::FromPublicKeyBlob(const std::string& blob) {
  ossl::PKeyPtr key = blob::ImportPublicKeyBlob(blob);
  if (!key) Fail("Unable Read Public Key");
  return TRsaKey(std::move(key), false);
}

TRsaKey TRsaKey::FromPrivateKeyPem(const std::string& pem, const std::string& passPhrase) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) throw std::bad_alloc();
  // The BIO reads straight from `pem` without copying it. The const_cast only satisfies the void*
  // parameter, as the callback just reads the string.
  ossl::PKeyPtr key(PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, &PassPhraseCallback,
                                               const_cast<std::string*>(&passPhrase),
                                               ossl::LibCtx(), nullptr));
  // PEM can also carry other key types, such as EC, which parse well; they are turned away here so
  // that a TRsaKey holds RSA.
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) Fail("Unable Read Private Key");
  return TRsaKey(std::move(key), true);
}

TRsaKey TRsaKey::LoadPrivateKeyPem(const std::string& path, const std::string& passPhrase) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("Unable Read Private Key");
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FromPrivateKeyPem(pem, passPhrase);
}

bool TRsaKey::HasPrivateKey() const {
  return hasPrivateKey_;
}

int TRsaKey::Bits() const {
  return EVP_PKEY_get_bits(key_.get());
}

std::string TRsaKey::PrivateKeyBlob() const {
  // An empty string stands for failure, so a public-only key and a failed export end in the same
  // throw.
  std::string blob = hasPrivateKey_ ? blob::ExportPrivateKeyBlob(key_.get()) : std::string();
  if (blob.empty()) Fail("Unable Export Key");
  return blob;
}

std::string TRsaKey::PublicKeyBlob() const {
  std::string blob = blob::ExportPublicKeyBlob(key_.get());
  if (blob.empty()) Fail("Unable Export Key");
  return blob;
}

std::string TRsaKey::ProtectedPrivateKeyBlob(const std::string& passPhrase) const {
  std::string plain = PrivateKeyBlob();
  std::string blob = blob::ProtectPrivateKeyBlob(plain, passPhrase);
  // The clear blob is wiped before the result is examined, so the throw for an empty result does
  // not leave it behind.
  OPENSSL_cleanse(plain.data(), plain.size());
  if (blob.empty()) Fail("Unable Export Key");
  return blob;
}

std::string TRsaKey::PrivateKeyPem(const std::string& passPhrase) const {
  if (!hasPrivateKey_) Fail("Unable Export Key");
  BioPtr bio = MemoryBio();
  int written = 0;
  // Without a pass phrase the PKCS#8 text is written in the clear. Both writers return 1 on
  // success, so one test below serves both.
  if (passPhrase.empty()) {
    written =
        PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    written =
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key_.get(), EVP_aes_256_cbc(), passPhrase.data(),
                                      static_cast<int>(passPhrase.size()), nullptr, nullptr);
  }
  if (written != 1) Fail("Unable Export Key");
  return Drain(bio.get());
}

std::string TRsaKey::PublicKeyPem() const {
  BioPtr bio = MemoryBio();
  if (PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) Fail("Unable Export Key");
  return Drain(bio.get());
}

void TRsaKey::SavePrivateKeyPem(const std::string& path, const std::string& passPhrase) const {
  // The PEM is built before the file is opened: O_TRUNC empties an existing file, and a key that
  // cannot be exported must not cost the old one.
  std::string pem = PrivateKeyPem(passPhrase);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("Unable Write Private Key");
  // An older file of that name may have been readable by others.
  bool ok = ::fchmod(fd, 0600) == 0;
  // write may take fewer bytes than asked. If it takes 600 of 900, the next call starts at offset
  // 600 and asks for 300. When fchmod failed, nothing is written at all.
  for (size_t done = 0; ok && done < pem.size();) {
    const ssize_t written = ::write(fd, pem.data() + done, pem.size() - done);
    if (written <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(written);
    }
  }
  // close stands first so that it runs even when `ok` is already false; the other way round, the
  // descriptor would leak after a failed write.
  ok = ::close(fd) == 0 && ok;
  OPENSSL_cleanse(pem.data(), pem.size());
  if (!ok) Fail("Unable Write Private Key");
}

void TAuthorCipher::DecryptMessage(std::string& data, const std::string& sessionKeyBlob) {
  if (!key_ || !key_->HasPrivateKey()) Fail("Unable Get User Key");
  blob::DecryptWithKey(key_->Key(), data, sessionKeyBlob);
}

void TAuthorCipher::EncryptMessage(std::string& data, std::string& keyBlob) {
  blob::EncryptForPublicKeyBlob(data, keyBlob);
}

std::string DecryptEnvelope(const std::string& envelope, const TRsaKey& privateKey) {
  TAuthorCipher cipher(privateKey);
  TXmlCryptManager envelopeDoc(cipher);
  envelopeDoc.LoadEnvelope(envelope);
  std::string document;
  envelopeDoc.DecryptDocument(document);
  return document;
}

std::string DecryptEnvelope(const std::string& envelope, const std::string& privateKeyPem,
                            const std::string& passPhrase) {
  return DecryptEnvelope(envelope, TRsaKey::FromPrivateKeyPem(privateKeyPem, passPhrase));
}

std::string EncryptEnvelope(const std::string& document, const std::string& publicKeyBlob) {
  // No key is given because EncryptMessage works from the recipient's public blob alone.
  TAuthorCipher cipher;
  TXmlCryptManager envelopeDoc(cipher);
  std::string data = document;
  envelopeDoc.EncryptDocument(data, Base64Encode(publicKeyBlob));
  return envelopeDoc.SaveEnvelope();
}

}  // namespace nimbrel
