#pragma once
// CryptoAPI key BLOBs over OpenSSL and the cipher steps that the player's key store
// and the author's tools share: one implementation of each.

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/OpenSsl.h"

namespace nimbrel::blob {

inline constexpr std::uint8_t kSimpleBlob = 1;
inline constexpr std::uint8_t kPublicKeyBlob = 6;
inline constexpr std::uint8_t kPrivateKeyBlob = 7;
inline constexpr std::uint8_t kBlobVersion = 2;
inline constexpr std::uint32_t kCalgRsaSign = 0x2400;
inline constexpr std::uint32_t kCalgRsaKeyx = 0xA400;
inline constexpr std::uint32_t kCalgRc4 = 0x6801;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kSessionKeySize = 16;  // 128-bit RC4, no salt
inline constexpr size_t kFortyBitKeySize = 5;

// The 128-bit RC4 key made from a pass phrase (MD5 of its bytes). Throws
// "Unable Create Hash" or "Unable Hash Data" when MD5 fails.
std::string PassPhraseKey(std::string_view passPhrase);

// The 40-bit form of an RC4 key: its first 5 bytes followed by 11 zero bytes.
std::string FortyBitForm(std::string_view key);

// How much of a private key's numbers an import checks. Full: OpenSSL's whole key check,
// the primality of the factors included (keys from outside: the author tools). Consistent:
// the numbers fit one another (n = p q, e d = 1 modulo p - 1 and q - 1, the CRT values),
// without testing the factors for primality again: for the player's own key, which our tool
// made and checked in full when the copy was built.
enum class TKeyCheck { Full, Consistent };

// MS key BLOBs. Import functions return null on any fault (wrong type, version,
// algorithm, length or numbers); exports return empty on failure.
ossl::PKeyPtr ImportPrivateKeyBlob(std::string_view blob, TKeyCheck check = TKeyCheck::Full);
ossl::PKeyPtr ImportPublicKeyBlob(std::string_view blob);
std::string ExportPrivateKeyBlob(const EVP_PKEY* key);
std::string ExportPublicKeyBlob(const EVP_PKEY* key);

// The protected private key: the PRIVATEKEYBLOB with every byte after the header
// RC4-encrypted under the pass-phrase key (128-bit form).
std::string ProtectPrivateKeyBlob(std::string_view privateKeyBlob, std::string_view passPhrase);

// Opens a protected private key, trying the 128-bit and then the 40-bit pass-phrase key.
// Throws the messages of PassPhraseKey, "Unable Create Passowrd Key" without RC4, or
// "Unable Import Key".
ossl::PKeyPtr UnprotectPrivateKeyBlob(std::string_view keyBlob, std::string_view passPhrase,
                                      TKeyCheck check = TKeyCheck::Full);

// The RC4 key wrapped in a SIMPLEBLOB for `key`'s private half (a 5-byte key comes
// back in its 40-bit form); empty when the blob does not open.
std::string OpenSimpleBlob(EVP_PKEY* key, std::string_view simpleBlob);

// Encrypts `data` in place for an outside PUBLICKEYBLOB; `keyBlob` becomes the SIMPLEBLOB
// of the new session key. Throws the cipher service's messages; on failure `data` and
// `keyBlob` are unchanged.
void EncryptForPublicKeyBlob(std::string& data, std::string& keyBlob);

// Decrypts `data` in place with the session key of `sessionKeyBlob`, unwrapped with `key`.
// Throws "Unable Import Session Key" or "Unable Decrypt Message"; `data` is unchanged then.
void DecryptWithKey(EVP_PKEY* key, std::string& data, std::string_view sessionKeyBlob);

}  // namespace nimbrel::blob
