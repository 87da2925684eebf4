#include "app/RunJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "crypto/OpenSsl.h"
#include "util/FileTools.h"

namespace nimbrel {

namespace {

constexpr char kMagic[] = "NMBRJRN1";
constexpr size_t kMagicLen = 8;
// A record is a handful of answers; anything longer is damage, not a record.
constexpr uint32_t kMaxRecord = 16u << 20;

[[noreturn]] void Fail(const std::string& path, int err) {
  throw std::runtime_error("Журнал попытки не записан (" + path + "): " + std::strerror(err));
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    if (s[i] == '\\')
      out += '\\';
    else if (s[i] == 't')
      out += '\t';
    else if (s[i] == 'n')
      out += '\n';
    else
      return std::nullopt;
  }
  return out;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string DigestHex(const std::string& data, unsigned int bytes) {
  const std::string digest = ossl::Sha256(data);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < bytes && i < digest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(digest[i]);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

}  // namespace

std::string PackageIdentity(const std::string& package) {
  return DigestHex(package, 16);
}

std::string Sha256Hex(const std::string& data) {
  return DigestHex(data, 32);
}

std::string TJournalRecord::Encode() const {
  std::string out = Escape(Kind);
  out += '\t';
  out += std::to_string(Elapsed);
  out += '\t';
  out += std::to_string(Wall);
  for (const std::string& f : Fields) {
    out += '\t';
    out += Escape(f);
  }
  return out;
}

std::optional<TJournalRecord> TJournalRecord::Decode(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    std::optional<std::string> part = Unescape(text.substr(start, tab - start));
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (parts.size() < 3 || parts[0].empty()) return std::nullopt;
  TJournalRecord r;
  r.Kind = parts[0];
  char* end = nullptr;
  errno = 0;
  long long elapsed = std::strtoll(parts[1].c_str(), &end, 10);
  if (errno || *end || parts[1].empty() || elapsed < 0 || elapsed > INT32_MAX) return std::nullopt;
  r.Elapsed = static_cast<int32_t>(elapsed);
  long long wall = std::strtoll(parts[2].c_str(), &end, 10);
  if (errno || *end || parts[2].empty()) return std::nullopt;
  r.Wall = wall;
  r.Fields.assign(parts.begin() + 3, parts.end());
  return r;
}

TRunJournal::TRunJournal(std::string path, std::string testId, TRecordSeal seal)
    : path_(std::move(path)), testId_(std::move(testId)), seal_(std::move(seal)) {}

TRunJournal::~TRunJournal() {
  if (fd_ >= 0) close(fd_);
}

std::string TRunJournal::AssociatedData(uint64_t index) const {
  return "nimbrel-journal\n" + testId_ + "\n" + std::to_string(index);
}

void TRunJournal::Create() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  count_ = 0;
  // A fresh file under a temporary name, renamed over the old journal once it holds its
  // header: a crash never leaves a journal that is neither the old one nor the new one.
  std::string temp = path_ + ".new";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail(path_, errno);
  if (!WriteAll(fd, std::string(kMagic, kMagicLen)) || fdatasync(fd) != 0 ||
      rename(temp.c_str(), path_.c_str()) != 0) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    Fail(path_, err);
  }
  SyncFolder(FolderOf(path_));
  fd_ = fd;
}

std::optional<std::vector<TJournalRecord>> TRunJournal::Load() {
  int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  if (bytes.compare(0, kMagicLen, kMagic, kMagicLen) != 0 || bytes.size() < kMagicLen) {
    close(fd);
    return std::nullopt;
  }
  std::vector<TJournalRecord> records;
  size_t pos = kMagicLen;
  while (bytes.size() - pos >= 4) {
    uint32_t len = 0;
    for (int i = 3; i >= 0; --i)
      len = (len << 8) | static_cast<unsigned char>(bytes[pos + static_cast<size_t>(i)]);
    if (len > kMaxRecord || bytes.size() - pos - 4 < len) break;
    std::optional<std::string> plain =
        seal_.Open(std::string_view(bytes).substr(pos + 4, len), AssociatedData(records.size()));
    if (!plain) break;
    std::optional<TJournalRecord> r = TJournalRecord::Decode(*plain);
    if (!r) break;
    records.push_back(std::move(*r));
    pos += 4 + len;
  }
  // Not one record opens: another key's journal, or damage; it is left as it is.
  if (records.empty() && pos != bytes.size()) {
    close(fd);
    return std::nullopt;
  }
  // What follows the last good record was never acknowledged: new records go in its place.
  if (pos != bytes.size() && (ftruncate(fd, static_cast<off_t>(pos)) != 0 || fdatasync(fd) != 0)) {
    int err = errno;
    close(fd);
    Fail(path_, err);
  }
  lseek(fd, 0, SEEK_END);
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  count_ = records.size();
  return records;
}

void TRunJournal::Append(const TJournalRecord& record) {
  if (fd_ < 0) Fail(path_, EBADF);
  std::string sealed = seal_.Seal(record.Encode(), AssociatedData(count_));
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i)
    frame[static_cast<size_t>(i)] = static_cast<char>((sealed.size() >> (8 * i)) & 0xFF);
  frame += sealed;
  off_t at = lseek(fd_, 0, SEEK_END);
  if (!WriteAll(fd_, frame) || fdatasync(fd_) != 0) {
    int err = errno ? errno : EIO;
    // A half-written record must not stay in front of the next one.
    if (at >= 0 && ftruncate(fd_, at) == 0) fdatasync(fd_);
    Fail(path_, err);
  }
  ++count_;
  KillPoint("record-" + std::to_string(count_));
}

void TRunJournal::Remove() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (unlink(path_.c_str()) == 0) SyncFolder(FolderOf(path_));
}

}  // namespace nimbrel
