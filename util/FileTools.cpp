/*
 * Reads whole files under a size limit, writes files so that a final name appears only on complete
 * content, and finds the user's and the program's folders. Both writers fill a temporary or
 * unnamed file in the target folder, sync it, give it its name and then sync the folder. They
 * differ in that last step: one renames over an existing file, the other links and moves on to the
 * next number when a name is taken. Write errors are collected in a local code so that cleanup
 * runs before the exception is thrown.
 */
#include "util/FileTools.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "util/Tools.h"

namespace nimbrel {

namespace {

// The error code comes in as an argument because building the message or cleaning up may change
// errno.
[[noreturn]] void CreateError(const std::string& path, int err) {
  throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(err));
}

// A write may take only part of the bytes, so the loop continues from the count already done; a
// signal's interruption is retried.
bool WriteAllTo(int fd, const std::string& bytes, int& err) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// An unset, empty or relative value gives an empty string, which callers take as the cue for their
// default.
std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  return {};
}

}  // namespace

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ForceDirectories(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return;
  std::string parent = FolderOf(path);
  // The recursion ends at an existing folder, at "/" or at a bare name, whose parent is the
  // current folder.
  if (parent != path && parent != ".") ForceDirectories(parent);
  // EEXIST is accepted because another process may create the folder after the check above.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Unable to create directory \"" + path + "\". " +
                             std::strerror(errno));
}

TReadResult ReadRegularFile(const std::string& path, uint64_t maxSize) {
  TReadResult result;
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer for ever.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.Problem = errno == ENOENT ? "no such file" : std::strerror(errno);
    return result;
  }
  struct stat st;
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below.
  if (fstat(fd, &st) != 0) {
    result.Problem = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    result.Problem = "is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    result.Problem = "is not a regular file (a FIFO, socket or device)";
  } else if (static_cast<uint64_t>(st.st_size) > maxSize) {
    result.Problem = "is larger than " + std::to_string(maxSize / (1024 * 1024)) + " MiB";
  }
  if (!result.Problem.empty()) {
    close(fd);
    return result;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      result.Problem = std::strerror(errno);
      close(fd);
      return result;
    }
    // End of file is the only way to success: an empty file gives an empty string in Bytes, while
    // a failure leaves Bytes unset.
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<size_t>(n) > maxSize) {
      result.Problem = "is larger than " + std::to_string(maxSize / (1024 * 1024)) + " MiB";
      close(fd);
      return result;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  result.Bytes = std::move(out);
  return result;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  TReadResult r = ReadRegularFile(path);
  if (!r.Bytes) return false;
  bytes = std::move(*r.Bytes);
  return true;
}

void WriteFileReplacing(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string folder = FolderOf(path);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // Short, whatever the length of the file's own name, which may be close to the limit.
    temp = folder + "/.nimbrel-" + RandomName() + ".tmp";
    // O_EXCL makes a taken name fail with EEXIST, and the loop then tries another; any other error
    // ends the call at once.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) CreateError(path, errno);
  }
  if (fd < 0) CreateError(path, EEXIST);
  int err = 0;
  // The file it replaces may be more private than the umask allows: never widen its mode.
  struct stat created, old;
  // With a umask of 022 a new file gets 0644; if the old one has 0600, the common bits leave 0600.
  // This is done before any content is written.
  if (fstat(fd, &created) == 0 && stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      fchmod(fd, created.st_mode & old.st_mode & 0777) != 0)
    err = errno;
  size_t done = 0;
  while (!err && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (!err && fsync(fd) != 0) err = errno;
  // The descriptor is closed on every path, but an earlier error is the one reported.
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    unlink(temp.c_str());
    CreateError(path, err);
  }
  SyncFolder(folder);
}

std::string CreateNumberedFile(const std::string& stem, const std::string& ext,
                               const std::string& bytes, mode_t mode) {
  const std::string first = stem + ext;
  const std::string folder = FolderOf(stem);
  // An unnamed file of the folder where the system has them, else one under a temporary
  // name; either way the file gets its final name only by a link, which fails on a taken
  // name instead of replacing it.
  std::string temp;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  // An unnamed file is linked through its /proc entry, so without /proc the named temporary file
  // is used instead.
  if (fd >= 0 && access("/proc/self/fd", X_OK) != 0) {
    close(fd);
    fd = -1;
  }
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = folder + "/.nimbrel-" + RandomName() + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) CreateError(first, errno);
  }
  if (fd < 0) CreateError(first, EEXIST);
  const std::string source = temp.empty() ? "/proc/self/fd/" + std::to_string(fd) : temp;
  int err = 0;
  if (WriteAllTo(fd, bytes, err) && fsync(fd) != 0) err = errno;
  if (!err) KillPoint("save-written");
  std::string path;
  // With stem "run" and extension ".txt" the names tried are run.txt, run_1.txt, run_2.txt and so
  // on, up to run_999999.txt.
  for (int n = 0; !err; ++n) {
    path = n == 0 ? first : stem + "_" + std::to_string(n) + ext;
    // AT_SYMLINK_FOLLOW is needed because the /proc entry is a symbolic link to the open file. The
    // descriptor must still be open here, as an unnamed file vanishes when it is closed.
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    if (errno != EEXIST) err = errno;
    if (n == 999999) err = EEXIST;
  }
  // After a successful link this removes only the second name; the content stays under the final
  // one.
  if (!temp.empty()) unlink(temp.c_str());
  if (close(fd) != 0 && !err) err = errno;
  if (err) CreateError(first, err);
  SyncFolder(folder);
  KillPoint("save-named");
  return path;
}

void KillPoint(const std::string& name) {
  const char* at = std::getenv("NIMBREL_KILL_AT");
  // SIGKILL cannot be caught, so no destructor or exit handler runs, much as in a sudden crash.
  if (at && name == at) kill(getpid(), SIGKILL);
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is a best effort: its failures are not reported to the caller.
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink adds no terminating zero, so the string is built from the returned length.
  std::string exe(buf, static_cast<size_t>(n));
  return FolderOf(exe) == "/" ? "/" : FolderOf(exe) + "/";
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string RoamingDataFolder() {
  std::string v = AbsoluteEnv("XDG_CONFIG_HOME");
  return v.empty() ? HomeFolder() + "/.config" : v;
}

std::string LocalDataFolder() {
  std::string v = AbsoluteEnv("XDG_STATE_HOME");
  return v.empty() ? HomeFolder() + "/.local/state" : v;
}

}  // namespace nimbrel
