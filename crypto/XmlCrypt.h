#pragma once
// The encrypted document envelope: an XML Encryption shaped document holding the Base64
// SIMPLEBLOB of an RC4 session key and the Base64 cipher text of a whole document.

#include <memory>
#include <string>

#include "crypto/CryptManager.h"
#include "util/XmlPtr.h"

namespace nimbrel {

inline constexpr const char* kXmlEncNamespace = "http://www.w3.org/2001/04/xmlenc#";
inline constexpr const char* kXmlDSigNamespace = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

class TXmlCryptManager {
 public:
  explicit TXmlCryptManager(TMessageCipher& cipher = CryptManager());
  ~TXmlCryptManager();
  TXmlCryptManager(const TXmlCryptManager&) = delete;
  TXmlCryptManager& operator=(const TXmlCryptManager&) = delete;

  // The cipher service the envelopes are opened and sealed with.
  TMessageCipher& Cipher() const { return cipher_; }

  // Loads envelope bytes into the envelope document. Never throws: text that does not
  // parse leaves an empty document, which yields no values.
  void LoadEnvelope(const std::string& bytes);
  void Clear();

  // Decrypts the loaded envelope; `output` becomes the inner document (unchanged on failure).
  void DecryptDocument(std::string& output);

  // Encrypts `data` (the inner document) for the Base64 PUBLICKEYBLOB `keyText`: `data`
  // becomes the cipher text and the envelope document the complete envelope.
  void EncryptDocument(std::string& data, const std::string& keyText);

  // The envelope document as bytes: BOM, XML declaration, top-level nodes separated by
  // CR LF, no added white space. Empty when no document is held.
  std::string SaveEnvelope() const;

 private:
  TMessageCipher& cipher_;
  xml::TDocPtr XpObjModel1;
};

}  // namespace nimbrel
