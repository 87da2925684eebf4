#include "app/RunJournal.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/internal/JournalSync.h"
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

bool WriteAll(int fd, const std::string& bytes, off_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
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

TJournalSync& JournalSync() {
  static TJournalSync sync = &fdatasync;
  return sync;
}

namespace {

// The outcome of the sync call: 0, or the error it reported.
int SyncRecord(int fd) {
  errno = 0;
  if (JournalSync()(fd) == 0) return 0;
  return errno ? errno : EIO;
}

}  // namespace

// A record to be sealed, framed and written at AT.
struct TRecordJob {
  const TRecordSeal* Seal = nullptr;
  std::string Text, Associated;
  off_t At = 0;
};

namespace {

// The frame of a record: its sealed length (4 bytes, little-endian), then the sealed record.
std::string FrameOf(const TRecordJob& job) {
  const std::string sealed = job.Seal->Seal(job.Text, job.Associated);
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i)
    frame[static_cast<size_t>(i)] = static_cast<char>((sealed.size() >> (8 * i)) & 0xFF);
  frame += sealed;
  return frame;
}

}  // namespace

// One thread that seals a record, writes it to the journal's file and syncs it while the
// caller goes on; one record at a time. The seal too: on the caller's thread, its caches full
// of the page it draws meanwhile, it took 12 us of the way to the next page.
class TRunJournal::TSyncer {
 public:
  ~TSyncer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      posted_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // False when no thread can be had: the caller writes and syncs itself (JOB is left).
  bool Start(int fd, TRecordJob& job) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          return false;
        }
      }
      fd_ = fd;
      record_ = std::move(job);
      job_ = true;
      done_ = false;
    }
    // Outside the lock, so that a spinning thread does not find it still held.
    posted_.store(true, std::memory_order_release);
    wake_.notify_all();
    return true;
  }
  // The outcome of the write and sync started last.
  int Wait() {
    SpinUntil(finished_, kWaitSpin);
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return done_; });
    done_ = false;
    finished_.store(false, std::memory_order_relaxed);
    return err_;
  }

 private:
  // Waking a sleeping thread takes tens of microseconds on a busy or virtual machine, as
  // long as a good part of the sync itself: each side looks a little while before it sleeps.
  static constexpr auto kNextSpin = std::chrono::microseconds(2000);
  static constexpr auto kWaitSpin = std::chrono::microseconds(1000);
  static void SpinUntil(const std::atomic<bool>& flag, std::chrono::microseconds limit) {
    // With a processor or two the spinning side would take the time of the one it waits for.
    static const bool worth = [] {
      cpu_set_t set;
      return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) > 2
                                                         : std::thread::hardware_concurrency() > 2;
    }();
    if (!worth) return;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!flag.load(std::memory_order_acquire)) {
      for (int i = 0; i < 64; ++i)
        Pause();
      if (std::chrono::steady_clock::now() >= until) return;
    }
  }
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  void Run() {
    for (;;) {
      SpinUntil(posted_, kNextSpin);
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stop_ || job_; });
      if (!job_) return;
      job_ = false;
      posted_.store(false, std::memory_order_relaxed);
      const int fd = fd_;
      const TRecordJob record = std::move(record_);
      hold.unlock();
      int err = 0;
      try {
        const std::string frame = FrameOf(record);
        errno = 0;
        err = WriteAll(fd, frame, record.At) ? SyncRecord(fd) : errno ? errno : EIO;
      } catch (const std::exception&) {
        err = EIO;  // the seal found no random bytes: nothing was written
      }
      hold.lock();
      err_ = err;
      done_ = true;
      hold.unlock();
      finished_.store(true, std::memory_order_release);
      wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  int fd_ = -1;
  TRecordJob record_;
  int err_ = 0;
  // Mirrors of job_ and done_ that a spinning side may read without the lock.
  std::atomic<bool> posted_{false}, finished_{false};
  bool job_ = false;
  bool done_ = false;
  bool stop_ = false;
};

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
  Quiesce();
  syncer_.reset();
  if (fd_ >= 0) close(fd_);
}

std::string TRunJournal::AssociatedData(uint64_t index) const {
  return "nimbrel-journal\n" + testId_ + "\n" + std::to_string(index);
}

void TRunJournal::Create() {
  Quiesce();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  count_ = 0;
  texts_.clear();
  // A fresh file under a temporary name, renamed over the old journal once it holds its
  // header: a crash never leaves a journal that is neither the old one nor the new one.
  std::string temp = path_ + ".new";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail(path_, errno);
  if (!WriteAll(fd, std::string(kMagic, kMagicLen), 0) || fdatasync(fd) != 0 ||
      rename(temp.c_str(), path_.c_str()) != 0) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    Fail(path_, err);
  }
  SyncFolder(FolderOf(path_));
  fd_ = fd;
  end_ = kMagicLen;
}

std::optional<std::vector<TJournalRecord>> TRunJournal::Load() {
  Quiesce();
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
  std::string texts;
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
    texts += *plain;
    texts += '\n';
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
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  end_ = static_cast<off_t>(pos);
  count_ = records.size();
  texts_ = std::move(texts);
  return records;
}

TRecordJob TRunJournal::Plan(const TJournalRecord& record) {
  if (fd_ < 0) Fail(path_, EBADF);
  TRecordJob job{&seal_, record.Encode(), AssociatedData(count_), end_};
  pendingText_ = job.Text;
  pendingAt_ = end_;
  pendingLen_ = 4 + TRecordSeal::SealedSize(job.Text.size());
  pending_ = true;
  return job;
}

void TRunJournal::Write(const TRecordJob& job) {
  std::string frame;
  try {
    frame = FrameOf(job);
  } catch (...) {
    pending_ = false;
    pendingAt_ = -1;
    pendingText_.clear();
    throw;
  }
  errno = 0;
  if (!WriteAll(fd_, frame, pendingAt_)) Settle(errno ? errno : EIO);
}

void TRunJournal::Settle(int err) {
  const off_t at = pendingAt_;
  pendingAt_ = -1;
  pending_ = false;
  if (err) {
    pendingText_.clear();
    // A half-written record must not stay in front of the next one.
    if (at >= 0 && ftruncate(fd_, at) == 0) fdatasync(fd_);
    Fail(path_, err);
  }
  end_ = at + static_cast<off_t>(pendingLen_);
  texts_ += pendingText_;
  texts_ += '\n';
  pendingText_.clear();
  ++count_;
  KillPoint("record-" + std::to_string(count_));
}

void TRunJournal::Append(const TJournalRecord& record) {
  Quiesce();
  Write(Plan(record));
  Settle(SyncRecord(fd_));
}

void TRunJournal::BeginAppend(const TJournalRecord& record) {
  Quiesce();
  TRecordJob job = Plan(record);
  if (!syncer_) syncer_ = std::make_unique<TSyncer>();
  // The write too: on a journal's file system it takes longer than the rest of the record.
  syncing_ = syncer_->Start(fd_, job);
  if (!syncing_) Write(job);
}

void TRunJournal::EndAppend() {
  if (!pending_) return;
  int err = 0;
  if (syncing_) {
    syncing_ = false;
    err = syncer_->Wait();
  } else {
    err = SyncRecord(fd_);
  }
  Settle(err);
}

void TRunJournal::Quiesce() {
  try {
    EndAppend();
  } catch (const std::runtime_error&) {
  }
}

std::vector<TJournalRecord> TRunJournal::Records() const {
  std::vector<TJournalRecord> records;
  for (size_t start = 0, end; (end = texts_.find('\n', start)) != std::string::npos;
       start = end + 1)
    if (auto r = TJournalRecord::Decode(texts_.substr(start, end - start)))
      records.push_back(std::move(*r));
  return records;
}

void TRunJournal::Remove() {
  Quiesce();
  texts_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (unlink(path_.c_str()) == 0) SyncFolder(FolderOf(path_));
}

}  // namespace nimbrel
