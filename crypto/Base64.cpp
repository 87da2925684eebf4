#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace nimbrel {

namespace {

bool IsAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// EVP lengths are int: work in pieces whose sizes are multiples of 3 and 4.
constexpr size_t kPlainChunk = size_t{3} << 28;
constexpr size_t kTextChunk = kPlainChunk / 3 * 4;

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t done = 0; done < bytes.size(); done += kPlainChunk) {
    const size_t piece = std::min(kPlainChunk, bytes.size() - done);
    const size_t at = out.size();
    out.resize(at + (piece + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                        reinterpret_cast<const unsigned char*>(bytes.data() + done),
                                        static_cast<int>(piece));
    out.resize(at + static_cast<size_t>(written));
  }
  return out;
}

std::optional<std::string> TryBase64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (!IsSpace(c)) clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < clean.size() && clean[clean.size() - 1 - padding] == '=')
    ++padding;
  for (size_t i = 0; i + padding < clean.size(); ++i) {
    if (!IsAlphabet(clean[i])) return std::nullopt;
  }

  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t done = 0; done < clean.size(); done += kTextChunk) {
    const size_t piece = std::min(kTextChunk, clean.size() - done);
    const size_t at = out.size();
    out.resize(at + piece / 4 * 3);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                        reinterpret_cast<const unsigned char*>(clean.data() + done),
                                        static_cast<int>(piece));
    if (written < 0 || static_cast<size_t>(written) != piece / 4 * 3) return std::nullopt;
  }
  // The decoder turns pad characters into zero bytes; drop them.
  out.resize(out.size() - padding);
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::optional<std::string> bytes = TryBase64Decode(text);
  if (!bytes) throw std::runtime_error("Invalid Base64 Text");
  return std::move(*bytes);
}

}  // namespace nimbrel
