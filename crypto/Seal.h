#pragma once
// The seal of a results file: an HMAC-SHA-256 over the results document member as stored
// (content.xml or scontent.xml, the bytes in the ZIP), keyed with the copy's seal key.
//
// - The seal key: 32 random bytes per player copy, made by nimbrel-pack build. The copy
//   carries it in its package as the member kSealKeyMember, an envelope for the copy's own
//   key whose document is the key's Base64 text; the author keeps it as the file
//   SEALS/ID.key (the Base64 text and a line feed), SEALS being the seals folder beside the
//   author's keys.
// - Its id: the first 8 bytes of the SHA-256 of the key, in lower-case hex (16 digits).
// - The seal: the results file's member kSealMember, ASCII text of three lines ending in
//   LF: "nimbrel-seal 1", "key ID", "hmac-sha256 HEX" (64 lower-case hex digits).
// Readers that know nothing of it see one more member that no src names, and ignore it.
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr const char* kSealMember = "nimbrel-seal.txt";
inline constexpr const char* kSealKeyMember = "nimbrel-seal-key.xml";
inline constexpr size_t kSealKeySize = 32;

// A fresh random seal key (kSealKeySize bytes).
std::string NewSealKey();
// The 16 hex digits that name the key.
std::string SealKeyId(std::string_view key);
// The seal member's text for the document member's bytes as stored.
std::string MakeSeal(std::string_view documentMember, std::string_view key);

struct TSealText {
  std::string KeyId;
  std::string Mac;  // the 32 bytes
};
// The seal member's text read; nothing when it is not of the form above.
std::optional<TSealText> ParseSeal(std::string_view text);
// The MAC of the document member under the key equals the seal's (compared in constant time).
bool SealMatches(std::string_view documentMember, std::string_view key, const TSealText& seal);

// The key file's text (Base64 and LF) and back; nothing when the text holds no seal key.
std::string SealKeyFileText(std::string_view key);
std::optional<std::string> ReadSealKeyText(std::string_view text);

}  // namespace nimbrel
