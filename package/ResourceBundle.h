#pragma once
// The resources of one player copy (the test package DVCF and the protected key DVCK),
// appended to the player executable as a bundle and read back from the program's own file.
//
// Layout at the end of the file:  entry bytes | directory | footer (64 bytes)
//   directory: per entry  u32 name length, name, u64 offset, u64 size (offsets from the
//              bundle's first byte)
//   footer:    "NMBRBNDL", u32 version (1), u32 entry count, u64 directory offset,
//              u64 bundle length (footer included), SHA-256 of the bundle before the footer
// All numbers are little-endian.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

inline constexpr const char* kPackageResource = "DVCF";
inline constexpr const char* kKeyResource = "DVCK";
// What the player says when its file carries no test.
inline constexpr const char* kNoTestMessage = "Этот экземпляр плеера не содержит теста";

inline constexpr size_t kBundleFooterSize = 64;
inline constexpr uint64_t kMaxBundleSize = 1024ull * 1024 * 1024;

class TResourceBundle {
 public:
  // Adds a resource; a name already present (ASCII letter case ignored) is replaced.
  void Add(std::string_view name, std::string data);
  // The resource of that name (ASCII letter case ignored), or null.
  const std::string* Find(std::string_view name) const;
  bool Empty() const { return items_.empty(); }
  std::vector<std::string> Names() const;

  // The bundle bytes that are appended to an executable.
  std::string Serialize() const;

  // The bundle at the end of `fileBytes`; nothing when the bytes end without one. A damaged
  // bundle fails with "Resource bundle of WHERE is damaged: REASON".
  static std::optional<TResourceBundle> FromBytes(std::string_view fileBytes,
                                                  std::string_view where = "the file");
  // The same, reading only the bundle's bytes from the file at `path` (named `where` in
  // messages; the path when empty).
  static std::optional<TResourceBundle> ReadFile(const std::string& path,
                                                 const std::string& where = {});
  // The bundle at `path`, read without checking its digest: only for work done ahead whose
  // result is used once its bytes prove equal to those of a checked bundle. Nothing when
  // the bundle cannot be read.
  static std::optional<TResourceBundle> ReadFileUnchecked(const std::string& path);
  // One entry of ReadFileUnchecked; nothing when there is no such entry.
  static std::optional<std::string> ReadEntryUnchecked(const std::string& path,
                                                       std::string_view name);
  // The length of the file's bytes before its bundle (the whole length when it has none).
  static uint64_t ExecutableLength(const std::string& path);

 private:
  struct Item {
    std::string name;
    std::string data;
  };
  std::map<std::string, Item> items_;  // keyed by the lower-cased name, kept in name order
};

// The bundle of the player copy at `path`. A file without a bundle, or with one that lacks
// DVCF or DVCK, fails with kNoTestMessage.
TResourceBundle ReadPlayerBundle(const std::string& path, const std::string& where = {});

// ReadPlayerBundle of the running program (/proc/self/exe), read once.
const TResourceBundle& OwnBundle();

// Writes `outPath` as the executable at `playerPath` (any bundle it already carries left
// out) followed by `bundle`, mode 0755. The file is written beside the target and renamed
// into place, so a failed write leaves no partial copy.
void WritePlayerCopy(const std::string& playerPath, const TResourceBundle& bundle,
                     const std::string& outPath);

}  // namespace nimbrel
