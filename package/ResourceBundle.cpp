#include "package/ResourceBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "crypto/OpenSsl.h"
#include "util/TextTools.h"

namespace nimbrel {
namespace {

constexpr char kMagic[8] = {'N', 'M', 'B', 'R', 'B', 'N', 'D', 'L'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxEntries = 1024;
constexpr uint32_t kMaxNameLength = 255;

void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t GetLE(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

std::string Sha256(std::string_view bytes) {
  std::string digest = ossl::Sha256(bytes);
  if (digest.empty()) throw std::runtime_error("SHA-256 is not available");
  return digest;
}

struct Footer {
  uint32_t count;
  uint64_t directory;
  uint64_t length;
  std::string digest;
};

std::runtime_error Damaged(std::string_view where, const std::string& reason) {
  return std::runtime_error("Resource bundle of " + std::string(where) + " is damaged: " + reason);
}

// Nothing when the tail carries no bundle; throws when the footer is inconsistent.
std::optional<Footer> ReadFooter(std::string_view tail, uint64_t fileLength,
                                 std::string_view where) {
  if (tail.size() < kBundleFooterSize || std::memcmp(tail.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  Footer f;
  uint32_t version = static_cast<uint32_t>(GetLE(tail, 8, 4));
  f.count = static_cast<uint32_t>(GetLE(tail, 12, 4));
  f.directory = GetLE(tail, 16, 8);
  f.length = GetLE(tail, 24, 8);
  f.digest = std::string(tail.substr(32, 32));
  if (version != kVersion) throw Damaged(where, "unknown format " + std::to_string(version));
  if (f.length < kBundleFooterSize || f.length > fileLength || f.length > kMaxBundleSize)
    throw Damaged(where, "bad length");
  if (f.directory > f.length - kBundleFooterSize) throw Damaged(where, "bad directory offset");
  if (f.count > kMaxEntries) throw Damaged(where, "too many entries");
  return f;
}

enum class TDigest { Check, Skip };

TResourceBundle Decode(std::string_view bundle, const Footer& f, std::string_view where,
                       TDigest digest = TDigest::Check) {
  std::string_view body = bundle.substr(0, bundle.size() - kBundleFooterSize);
  if (digest == TDigest::Check && Sha256(body) != f.digest)
    throw Damaged(where, "checksum mismatch");
  TResourceBundle out;
  std::set<std::string> seen;
  size_t at = static_cast<size_t>(f.directory);
  for (uint32_t i = 0; i < f.count; ++i) {
    if (body.size() - at < 4) throw Damaged(where, "truncated directory");
    uint64_t nameLength = GetLE(body, at, 4);
    at += 4;
    if (nameLength == 0 || nameLength > kMaxNameLength || body.size() - at < nameLength + 16)
      throw Damaged(where, "truncated directory");
    std::string name(body.substr(at, nameLength));
    at += nameLength;
    uint64_t offset = GetLE(body, at, 8), size = GetLE(body, at + 8, 8);
    at += 16;
    if (offset > f.directory || size > f.directory - offset)
      throw Damaged(where, "entry \"" + name + "\" lies outside the bundle");
    if (!seen.insert(LowerAscii(name)).second)
      throw Damaged(where, "entry \"" + name + "\" appears twice");
    out.Add(name, std::string(body.substr(offset, size)));
  }
  if (at != body.size()) throw Damaged(where, "unexpected bytes after the directory");
  return out;
}

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  }
  ~File() { ::close(fd_); }
  uint64_t Length() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw std::runtime_error(std::strerror(errno));
    return static_cast<uint64_t>(st.st_size);
  }
  std::string Read(uint64_t offset, uint64_t length, const std::string& path) const {
    std::string out(length, '\0');
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("Cannot read " + path);
      done += static_cast<size_t>(n);
    }
    return out;
  }

 private:
  int fd_;
};

}  // namespace

void TResourceBundle::Add(std::string_view name, std::string data) {
  if (name.empty() || name.size() > kMaxNameLength)
    throw std::runtime_error("Bad resource name \"" + std::string(name) + "\"");
  items_[LowerAscii(name)] = Item{std::string(name), std::move(data)};
}

const std::string* TResourceBundle::Find(std::string_view name) const {
  auto it = items_.find(LowerAscii(name));
  return it == items_.end() ? nullptr : &it->second.data;
}

std::vector<std::string> TResourceBundle::Names() const {
  std::vector<std::string> out;
  for (const auto& [key, item] : items_)
    out.push_back(item.name);
  return out;
}

std::string TResourceBundle::Serialize() const {
  std::string out, directory;
  for (const auto& [key, item] : items_) {
    PutLE(directory, item.name.size(), 4);
    directory += item.name;
    PutLE(directory, out.size(), 8);
    PutLE(directory, item.data.size(), 8);
    out += item.data;
  }
  uint64_t directoryOffset = out.size();
  out += directory;
  std::string digest = Sha256(out);
  out.append(kMagic, sizeof kMagic);
  PutLE(out, kVersion, 4);
  PutLE(out, items_.size(), 4);
  PutLE(out, directoryOffset, 8);
  PutLE(out, out.size() + 8 + 32, 8);  // this field and the digest follow
  out += digest;
  if (out.size() > kMaxBundleSize) throw std::runtime_error("Resource bundle is too large");
  return out;
}

std::optional<TResourceBundle> TResourceBundle::FromBytes(std::string_view fileBytes,
                                                          std::string_view where) {
  if (fileBytes.size() < kBundleFooterSize) return std::nullopt;
  auto footer =
      ReadFooter(fileBytes.substr(fileBytes.size() - kBundleFooterSize), fileBytes.size(), where);
  if (!footer) return std::nullopt;
  return Decode(fileBytes.substr(fileBytes.size() - footer->length), *footer, where);
}

namespace {

// The bundle at the end of the file at PATH, named NAME in errors.
std::optional<TResourceBundle> ReadBundleAtEnd(const std::string& path, const std::string& name,
                                               TDigest digest) {
  File file(path);
  uint64_t length = file.Length();
  if (length < kBundleFooterSize) return std::nullopt;
  std::string tail = file.Read(length - kBundleFooterSize, kBundleFooterSize, path);
  auto footer = ReadFooter(tail, length, name);
  if (!footer) return std::nullopt;
  std::string bundle = file.Read(length - footer->length, footer->length, path);
  return Decode(bundle, *footer, name, digest);
}

}  // namespace

std::optional<TResourceBundle> TResourceBundle::ReadFile(const std::string& path,
                                                         const std::string& where) {
  return ReadBundleAtEnd(path, where.empty() ? path : where, TDigest::Check);
}

std::optional<TResourceBundle> TResourceBundle::ReadFileUnchecked(const std::string& path) {
  try {
    return ReadBundleAtEnd(path, path, TDigest::Skip);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> TResourceBundle::ReadEntryUnchecked(const std::string& path,
                                                               std::string_view name) {
  std::optional<TResourceBundle> read = ReadFileUnchecked(path);
  if (!read) return std::nullopt;
  auto it = read->items_.find(LowerAscii(name));
  if (it == read->items_.end()) return std::nullopt;
  return std::move(it->second.data);
}

uint64_t TResourceBundle::ExecutableLength(const std::string& path) {
  File file(path);
  uint64_t length = file.Length();
  if (length < kBundleFooterSize) return length;
  auto footer =
      ReadFooter(file.Read(length - kBundleFooterSize, kBundleFooterSize, path), length, path);
  return footer ? length - footer->length : length;
}

TResourceBundle ReadPlayerBundle(const std::string& path, const std::string& where) {
  auto bundle = TResourceBundle::ReadFile(path, where);
  if (!bundle || !bundle->Find(kPackageResource) || !bundle->Find(kKeyResource))
    throw std::runtime_error(kNoTestMessage);
  return std::move(*bundle);
}

const TResourceBundle& OwnBundle() {
  // A lock rather than std::call_once: a failure must leave the next call to try again, and
  // an exception out of call_once hangs its next caller where pthread_once does not unwind
  // (some C libraries, the thread sanitizer).
  static std::mutex mutex;
  static std::optional<TResourceBundle> bundle;
  std::lock_guard<std::mutex> lock(mutex);
  if (!bundle) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    bundle = ReadPlayerBundle("/proc/self/exe", ec ? std::string("the player") : self.string());
  }
  return *bundle;
}

void WritePlayerCopy(const std::string& playerPath, const TResourceBundle& bundle,
                     const std::string& outPath) {
  namespace fs = std::filesystem;
  uint64_t exeLength = TResourceBundle::ExecutableLength(playerPath);
  std::string exe = File(playerPath).Read(0, exeLength, playerPath);
  std::string bytes = bundle.Serialize();

  fs::path target(outPath);
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (dir / hidden).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("Cannot write " + outPath + ": " + std::strerror(errno));
  auto fail = [&](const std::string& what) {
    int saved = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    throw std::runtime_error("Cannot write " + outPath + ": " + what +
                             (saved ? std::string(": ") + std::strerror(saved) : ""));
  };
  for (std::string_view part : {std::string_view(exe), std::string_view(bytes)}) {
    size_t done = 0;
    while (done < part.size()) {
      ssize_t n = ::write(fd, part.data() + done, part.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("write failed");
      done += static_cast<size_t>(n);
    }
  }
  if (::fchmod(fd, 0755) != 0) fail("chmod failed");
  if (::fsync(fd) != 0) fail("fsync failed");
  if (::close(fd) != 0) {
    ::unlink(pattern.c_str());
    throw std::runtime_error("Cannot write " + outPath);
  }
  if (::rename(pattern.c_str(), outPath.c_str()) != 0) {
    int saved = errno;
    ::unlink(pattern.c_str());
    throw std::runtime_error("Cannot write " + outPath + ": " + std::strerror(saved));
  }
}

}  // namespace nimbrel
