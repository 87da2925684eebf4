#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace nimbrel {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// EVP lengths are int: work in pieces whose sizes are multiples of 3 and 4.
constexpr size_t kPlainChunk = size_t{3} << 28;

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
  // One pass over the text: the envelope of a big test carries megabytes of it, and the
  // player reads them before its first page.
  static constexpr auto kValue = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
      v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return v;
  }();
  std::string out(text.size() / 4 * 3, '\0');
  char* o = out.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  uint32_t group = 0;
  size_t inGroup = 0;
  size_t padding = 0;
  while (p < end) {
    // Four alphabet characters in a row, the bulk of the text, go as one group.
    if (inGroup == 0 && end - p >= 4) {
      const int a = kValue[static_cast<unsigned char>(p[0])],
                b = kValue[static_cast<unsigned char>(p[1])],
                c = kValue[static_cast<unsigned char>(p[2])],
                d = kValue[static_cast<unsigned char>(p[3])];
      if ((a | b | c | d) >= 0) {
        if (padding > 0) return std::nullopt;
        const uint32_t g = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
        o[0] = static_cast<char>(g >> 16);
        o[1] = static_cast<char>((g >> 8) & 0xFF);
        o[2] = static_cast<char>(g & 0xFF);
        o += 3;
        p += 4;
        continue;
      }
    }
    const char c = *p++;
    if (IsSpace(c)) continue;
    int value = kValue[static_cast<unsigned char>(c)];
    if (c == '=') {
      // Up to two pad characters, only at the end; they decode as zero bits.
      if (++padding > 2) return std::nullopt;
      value = 0;
    } else if (value < 0 || padding > 0) {
      return std::nullopt;
    }
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++inGroup == 4) {
      o[0] = static_cast<char>(group >> 16);
      o[1] = static_cast<char>((group >> 8) & 0xFF);
      o[2] = static_cast<char>(group & 0xFF);
      o += 3;
      group = 0;
      inGroup = 0;
    }
  }
  if (inGroup != 0) return std::nullopt;
  out.resize(static_cast<size_t>(o - out.data()) - padding);
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::optional<std::string> bytes = TryBase64Decode(text);
  if (!bytes) throw std::runtime_error("Invalid Base64 Text");
  return std::move(*bytes);
}

}  // namespace nimbrel
