// The encrypted document envelope: any bytes opened as the player opens the package's
// documents (its key store holding a copy's key), and the author's tools open results;
// and any document sealed for that key opens to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "crypto/AuthorKeys.h"
#include "crypto/CryptManager.h"
#include "crypto/XmlCrypt.h"

using namespace nimbrel;

namespace {
std::unique_ptr<TRsaKey> g_key;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  g_key = std::make_unique<TRsaKey>(TRsaKey::Generate());
  CryptManager().KeyStoreName = std::string(kKeyStoreName);
  CryptManager().ImportProtectedKey(g_key->ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TXmlCryptManager crypt;
  try {
    crypt.LoadEnvelope(bytes);
    std::string out;
    crypt.DecryptDocument(out);
  } catch (const std::exception&) {
  }
  try {
    (void)DecryptEnvelope(bytes, *g_key);
  } catch (const std::exception&) {
  }

  // An empty document gives an empty cipher value, which no reader takes.
  if (bytes.empty()) return 0;
  std::string sealed = EncryptEnvelope(bytes, g_key->PublicKeyBlob());
  fuzz::Check(DecryptEnvelope(sealed, *g_key) == bytes, "an envelope opens to other bytes");
  crypt.LoadEnvelope(sealed);
  std::string opened;
  crypt.DecryptDocument(opened);
  fuzz::Check(opened == bytes, "the player opens an envelope to other bytes");
  return 0;
}
