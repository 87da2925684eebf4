/*
 * Writes, parses and verifies the text seal of a document, and makes, names and stores the keys
 * behind it. MakeSeal and ParseSeal share one fixed layout and must change together. SealMatches
 * recomputes the MAC and compares that alone; the key id in a parsed seal is left for the caller
 * to use. Malformed input gives nullopt, while a failing crypto primitive throws.
 */
#include "crypto/Seal.h"

#include <openssl/crypto.h>

#include <stdexcept>

#include "crypto/Base64.h"
#include "crypto/OpenSsl.h"

namespace nimbrel {
namespace {

const char kHex[] = "0123456789abcdef";

std::string Hex(std::string_view bytes) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes: 0xA3 gives index 10
  // and then 3, "a3".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Upper-case digits are refused, so each byte string has exactly one accepted spelling, the one
// Hex writes.
std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Mac(std::string_view data, std::string_view key) {
  std::string mac = ossl::HmacSha256(key, data);
  // An empty result means the computation failed; throwing keeps it from being written or compared
  // as a MAC.
  if (mac.empty()) throw std::runtime_error("Unable Compute Seal");
  return mac;
}

}  // namespace

std::string NewSealKey() {
  std::string key = ossl::RandomBytes(kSealKeySize);
  if (key.size() != kSealKeySize) throw std::runtime_error("Unable Generate Seal Key");
  return key;
}

std::string SealKeyId(std::string_view key) {
  const std::string digest = ossl::Sha256(key);
  if (digest.empty()) throw std::runtime_error("Unable Compute Seal");
  // Eight bytes give the 16 digits that ParseSeal counts on.
  return Hex(std::string_view(digest).substr(0, 8));
}

std::string MakeSeal(std::string_view documentMember, std::string_view key) {
  return "nimbrel-seal 1\nkey " + SealKeyId(key) + "\nhmac-sha256 " +
         Hex(Mac(documentMember, key)) + "\n";
}

std::optional<TSealText> ParseSeal(std::string_view text) {
  const std::string_view head = "nimbrel-seal 1\nkey ";
  if (text.substr(0, head.size()) != head) return std::nullopt;
  text.remove_prefix(head.size());
  // 16 hex digits, LF, "hmac-sha256 ", 64 hex digits, LF.
  if (text.size() != 16 + 1 + 12 + 64 + 1 || text[16] != '\n' ||
      text.substr(17, 12) != "hmac-sha256 " || text.back() != '\n')
    return std::nullopt;
  // The id is decoded only to check its digits; the result keeps it as text.
  auto id = FromHex(text.substr(0, 16));
  auto mac = FromHex(text.substr(29, 64));
  if (!id || !mac) return std::nullopt;
  return TSealText{std::string(text.substr(0, 16)), *mac};
}

bool SealMatches(std::string_view documentMember, std::string_view key, const TSealText& seal) {
  std::string mac = Mac(documentMember, key);
  // The sizes are compared first because CRYPTO_memcmp reads mac.size() bytes from both sides.
  return seal.Mac.size() == mac.size() &&
         CRYPTO_memcmp(seal.Mac.data(), mac.data(), mac.size()) == 0;
}

std::string SealKeyFileText(std::string_view key) {
  return Base64Encode(std::string(key)) + "\n";
}

std::optional<std::string> ReadSealKeyText(std::string_view text) {
  // Line ends and spaces after the text are dropped, so a key file saved with CRLF still reads.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  auto key = TryBase64Decode(std::string(text));
  if (!key || key->size() != kSealKeySize) return std::nullopt;
  return key;
}

}  // namespace nimbrel
