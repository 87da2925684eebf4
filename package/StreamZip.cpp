#include "package/StreamZip.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include "util/TextTools.h"

namespace nimbrel {
namespace {

// zlib's normal level; the library's own default is the best (slowest) one.
constexpr zip_uint32_t kNormalLevel = 6;

struct ErrorHolder {
  zip_error_t error;
  ErrorHolder() { zip_error_init(&error); }
  ~ErrorHolder() { zip_error_fini(&error); }
  std::string Message() { return zip_error_strerror(&error); }
};

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string TooLarge(std::string_view name) {
  return "ZIP member \"" + std::string(name) + "\" is larger than " +
         std::to_string(kMaxZipMemberSize / (1024 * 1024)) + " MiB and is not extracted";
}

std::string TotalTooLarge() {
  return "ZIP archive unpacks to more than " + std::to_string(kMaxZipTotalSize / (1024 * 1024)) +
         " MiB, far more than any package or results file";
}

// Writes the members into a fresh archive; `store[i]` forces member i to be stored.
std::string WriteArchive(const std::vector<std::pair<const std::string*, const std::string*>>& m,
                         const std::vector<bool>& store) {
  ErrorHolder err;
  SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &err.error));
  if (!buffer) throw std::runtime_error(err.Message());
  zip_t* za = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err.error);
  if (!za) throw std::runtime_error(err.Message());
  zip_source_keep(buffer.get());  // the archive releases its reference when it closes

  auto fail = [&](const std::string& message) {
    zip_discard(za);
    throw std::runtime_error(message);
  };
  for (size_t i = 0; i < m.size(); ++i) {
    const std::string& name = *m[i].first;
    const std::string& data = *m[i].second;
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!src) fail(zip_strerror(za));
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) {
      zip_source_free(src);
      fail(zip_strerror(za));
    }
    bool stored = data.empty() || store[i];
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 stored ? 0 : kNormalLevel) != 0)
      fail(zip_strerror(za));
  }
  if (zip_close(za) != 0) fail(zip_strerror(za));

  zip_source_t* s = buffer.get();
  if (zip_source_open(s) != 0) throw std::runtime_error(zip_error_strerror(zip_source_error(s)));
  std::string out;
  char chunk[65536];
  for (;;) {
    zip_int64_t n = zip_source_read(s, chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(s);
      throw std::runtime_error(zip_error_strerror(zip_source_error(s)));
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  zip_source_close(s);
  return out;
}

}  // namespace

TStreamUnZip::~TStreamUnZip() {
  Close();
}

void TStreamUnZip::Close() {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  index_.clear();
  extracted_ = 0;
}

void TStreamUnZip::OpenStream(const std::string& stream) {
  Close();
  ErrorHolder err;
  // libzip opens no bytes at all as an empty archive; even an empty ZIP has its end record.
  if (stream.empty()) {
    zip_error_set(&err.error, ZIP_ER_NOZIP, 0);
    throw std::runtime_error(err.Message());
  }
  // The buffer source does not copy: the caller keeps the stream alive.
  SourcePtr src(zip_source_buffer_create(stream.data(), stream.size(), 0, &err.error));
  if (!src) throw std::runtime_error(err.Message());
  zip_t* za = zip_open_from_source(src.get(), ZIP_RDONLY, &err.error);
  if (!za) throw std::runtime_error(err.Message());
  src.release();  // owned by the archive now
  archive_ = za;
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxZipMembers) {
    Close();
    throw std::runtime_error("ZIP archive has more than " + std::to_string(kMaxZipMembers) +
                             " members, far more than any package or results file");
  }
  uint64_t declared = 0;
  index_.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
    if (st.valid & ZIP_STAT_NAME) index_.emplace(LowerAscii(st.name), static_cast<uint64_t>(i));
    if (st.valid & ZIP_STAT_SIZE) declared += std::min<uint64_t>(st.size, kMaxZipTotalSize + 1);
    if (declared > kMaxZipTotalSize) {
      Close();
      throw std::runtime_error(TotalTooLarge());
    }
  }
}

void TStreamUnZip::ExtractToStream(std::string_view name, std::string& stream) {
  if (!archive_) throw std::runtime_error("ZIP archive is not open");
  auto found = index_.find(LowerAscii(name));
  if (found == index_.end()) return;
  const zip_int64_t idx = static_cast<zip_int64_t>(found->second);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(idx), 0, &st) != 0) return;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxZipMemberSize)
    throw std::runtime_error(TooLarge(name));
  std::unique_ptr<zip_file_t, FileClose> file(
      zip_fopen_index(archive_, static_cast<zip_uint64_t>(idx), 0));
  if (!file) return;
  // The declared size may lie: the actual read is bounded as well. Up to 64 MiB of it is
  // reserved ahead, so the text is not copied and its fresh pages faulted in again at every
  // doubling.
  std::string data;
  if (st.valid & ZIP_STAT_SIZE)
    data.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, zip_uint64_t(64) << 20)));
  char chunk[65536];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
    if (n < 0) return;
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > kMaxZipMemberSize)
      throw std::runtime_error(TooLarge(name));
    if (extracted_ + data.size() + static_cast<size_t>(n) > kMaxZipTotalSize)
      throw std::runtime_error(TotalTooLarge());
    data.append(chunk, static_cast<size_t>(n));
  }
  extracted_ += data.size();
  if (stream.empty())
    stream = std::move(data);
  else
    stream += data;
}

TStreamZip::~TStreamZip() {
  if (!target_) return;
  try {
    CloseArchive();
  } catch (...) {
    target_ = nullptr;
  }
}

void TStreamZip::OpenArchive(std::string& target) {
  target_ = &target;
  members_.clear();
  names_.clear();
}

void TStreamZip::AddStream(std::string_view name, const std::string* source, size_t position) {
  if (!source) throw std::runtime_error("Stream is nil");
  if (!target_) throw std::runtime_error("ZIP archive is not open");
  if (!names_.insert(LowerAscii(name)).second) return;
  members_.push_back(
      {std::string(name), position < source->size() ? source->substr(position) : ""});
}

void TStreamZip::CloseArchive() {
  if (!target_) return;
  std::string* target = target_;
  target_ = nullptr;
  std::vector<std::pair<const std::string*, const std::string*>> m;
  for (const Member& member : members_)
    m.emplace_back(&member.name, &member.data);
  std::vector<bool> store(m.size(), false);
  std::string bytes = WriteArchive(m, store);

  // Members that deflate made larger are written again, stored.
  bool again = false;
  {
    ErrorHolder err;
    SourcePtr src(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err.error));
    zip_t* za = src ? zip_open_from_source(src.get(), ZIP_RDONLY, &err.error) : nullptr;
    if (!za) throw std::runtime_error(err.Message());
    src.release();
    for (size_t i = 0; i < m.size(); ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(za, i, 0, &st) == 0 && st.comp_method != ZIP_CM_STORE &&
          st.comp_size > st.size) {
        store[i] = true;
        again = true;
      }
    }
    zip_discard(za);
  }
  if (again) bytes = WriteArchive(m, store);
  *target = std::move(bytes);
  members_.clear();
  names_.clear();
}

std::vector<std::string> TStreamUnZip::MemberNames() const {
  std::vector<std::string> names;
  if (!archive_) return names;
  zip_int64_t n = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
      names.emplace_back(name);
  return names;
}

}  // namespace nimbrel
