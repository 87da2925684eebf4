#pragma once
// In-memory ZIP archives over libzip: reading members of a package held in a byte buffer,
// and writing an archive (the results file) into a byte buffer.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace nimbrel {

// The largest uncompressed member the reader hands out; a bigger one is refused so that a
// crafted archive cannot exhaust memory.
inline constexpr uint64_t kMaxZipMemberSize = 256ull * 1024 * 1024;
// Bounds on a whole archive, far above any package or results file: the number of members
// and the uncompressed size of all of them together (declared, and as actually read).
inline constexpr uint64_t kMaxZipMembers = 10000;
inline constexpr uint64_t kMaxZipTotalSize = 1024ull * 1024 * 1024;

class TStreamUnZip {
 public:
  TStreamUnZip() = default;
  ~TStreamUnZip();
  TStreamUnZip(const TStreamUnZip&) = delete;
  TStreamUnZip& operator=(const TStreamUnZip&) = delete;

  // Opens the archive held in `stream`, which the caller keeps alive and unchanged while
  // members are read. An unreadable archive fails with the ZIP library's message; one with
  // more than kMaxZipMembers members, or whose members declare more than kMaxZipTotalSize
  // bytes together, fails with a message naming the bound.
  void OpenStream(const std::string& stream);

  // Appends the uncompressed bytes of the member named `name` (ASCII letter case ignored) to
  // `stream`. A missing member, or one whose data cannot be read, leaves `stream` untouched.
  // A member larger than kMaxZipMemberSize fails, and so does a read that takes the bytes
  // read from this archive past kMaxZipTotalSize.
  void ExtractToStream(std::string_view name, std::string& stream);

  bool IsOpen() const { return archive_ != nullptr; }

  // The names of the archive's members, in directory order.
  std::vector<std::string> MemberNames() const;

 private:
  void Close();
  zip* archive_ = nullptr;
  // Lower-cased member name to the index of its first member: found once, not per lookup.
  std::unordered_map<std::string, uint64_t> index_;
  uint64_t extracted_ = 0;
};

class TStreamZip {
 public:
  TStreamZip() = default;
  // Finishes the archive when it is still open (errors are swallowed here).
  ~TStreamZip();
  TStreamZip(const TStreamZip&) = delete;
  TStreamZip& operator=(const TStreamZip&) = delete;

  // Starts a new, empty archive that CloseArchive writes into `target` (caller-owned).
  void OpenArchive(std::string& target);

  // Adds a member with the bytes of `*source` from `position` to its end. A name already in
  // the archive (ASCII letter case ignored) is skipped: the first member stays. A null
  // source fails with "Stream is nil".
  void AddStream(std::string_view name, const std::string* source, size_t position = 0);

  // Writes the complete archive into the target. Members are deflated at the normal level,
  // or stored when deflate would make them larger; empty members are stored.
  void CloseArchive();

  bool IsOpen() const { return target_ != nullptr; }

 private:
  struct Member {
    std::string name;
    std::string data;
  };
  std::string* target_ = nullptr;
  std::vector<Member> members_;
  std::set<std::string> names_;  // lower-cased
};

}  // namespace nimbrel
