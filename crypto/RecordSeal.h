#pragma once
// Short records sealed with a key derived from a key-exchange pair, for what the player
// keeps on disk about a run: AES-256-GCM under an HKDF-SHA256 key of the pair's private
// key, a fresh random nonce per record, and associated data that bind a record to its
// place (so records cannot be moved, dropped from the middle or swapped between files).
#include <openssl/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

class TRecordSeal {
 public:
  // PURPOSE separates the keys of different uses of one pair.
  TRecordSeal(const EVP_PKEY& pair, std::string_view purpose);
  // The pair of the process's key store container NAME; fails when it holds none.
  static TRecordSeal ForContainer(const std::string& name, std::string_view purpose);

  // nonce (12 bytes) | cipher text | tag (16 bytes). May be called from any thread.
  std::string Seal(std::string_view plain, std::string_view associated) const;
  // The length Seal gives for PLAIN bytes.
  static constexpr size_t SealedSize(size_t plain) { return 12 + plain + 16; }
  // Nothing when the record is damaged, cut short or sealed with another key.
  std::optional<std::string> Open(std::string_view sealed, std::string_view associated) const;

 private:
  class TNonces;
  std::string key_;
  // Drawn from the random source a batch at a time and shared by the seal's copies; each is
  // handed out once.
  std::shared_ptr<TNonces> nonces_;
};

}  // namespace nimbrel
