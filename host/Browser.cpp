/*
 * Starts a browser on a small local HTML page that forwards to the given URL, and starts other
 * programs the same way. Opening runs in order: the page is written under a temporary name and
 * renamed into place, then the candidate commands are tried until one starts. The page's path is
 * worked out afresh from the folder and the URL's port both when writing and when removing, so
 * both need the same URL and environment. Process ids of started programs are kept in the launcher
 * until Reap finds them ended.
 */
#include "host/Browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "app/Settings.h"
#include "util/FileTools.h"
#include "util/TextTools.h"
#include "util/Tools.h"

extern char** environ;

namespace nimbrel::web {

namespace {

// Returns the process id, or -1 when the program cannot start.
pid_t Spawn(const std::vector<std::string>& args) {
  // argv borrows the strings' buffers, so args must stay unchanged until the spawn returns; the
  // closing null pointer marks the end of the vector.
  if (args.empty() || args[0].empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  // Looks the program up in PATH and hands on this process's environment. Failure comes back as
  // the return value, so pid counts only when rc is 0.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The mask 022 picks the write bits of group and others: 0700 and 0755 pass, 0775 does not. A
// relative path is refused before the file system is asked.
bool PrivateFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

// One file per address: a second start of the same player writes the same file again.
std::string LaunchFileName(std::string_view url) {
  // A URL ending in ":8080/abc" gives "nimbrel-8080.html". Without a port the last colon is the
  // scheme's, the text up to the next slash is empty, and the name stays "nimbrel.html".
  std::string name = "nimbrel";
  size_t colon = url.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = url.substr(colon + 1);
    port = port.substr(0, port.find('/'));
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos)
      name.append("-").append(port);  // GCC's release build misreads "-" + string as overlapping
  }
  return name + ".html";
}

std::string LaunchPage(const std::string& url) {
  // The URL lands inside two quoted attributes, where a raw quote or ampersand would change the
  // markup.
  std::string href = EscapeXml(url);
  return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         href +
         "\"><title>Nimbrel</title></head>\n"
         "<body><p><a href=\"" +
         href + "\">Открыть тест</a></p></body></html>\n";
}

}  // namespace

// With BROWSER set to "a -n %s:b" and URL U, the result is {a, -n, U}, {b, U}, {xdg-open, U}.
std::vector<std::vector<std::string>> BrowserCommands(const std::string& url) {
  std::vector<std::vector<std::string>> commands;
  if (const char* env = std::getenv("BROWSER")) {
    std::string_view list = env;
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string_view entry = list.substr(0, colon);
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
      std::vector<std::string> args;
      bool placed = false;
      size_t pos = 0;
      while (pos < entry.size()) {
        size_t end = entry.find_first_of(" \t", pos);
        if (end == std::string_view::npos) end = entry.size();
        if (end > pos) {
          std::string arg(entry.substr(pos, end - pos));
          // The URL is put in after the split at blanks, so it always stays within one argument.
          // Only the first "%s" of each word is replaced.
          if (size_t s = arg.find("%s"); s != std::string::npos) {
            arg.replace(s, 2, url);
            placed = true;
          }
          args.push_back(arg);
        }
        pos = end + 1;
      }
      // Empty or blank entries, as between two adjacent colons, give no command.
      if (args.empty()) continue;
      if (!placed) args.push_back(url);
      commands.push_back(std::move(args));
    }
  }
  commands.push_back({"xdg-open", url});
  return commands;
}

std::string LaunchFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && PrivateFolder(runtime))
    return runtime;
  std::string local = LocalDataFolder() + "/" + kSettingsSubPath;
  ForceDirectories(local);
  return local;
}

std::string WriteLaunchFile(const std::string& url) {
  std::string folder = LaunchFolder();
  std::string path = folder + "/" + LaunchFileName(url);
  std::string temp = folder + "/.nimbrel-" + RandomName() + ".tmp";
  std::string page = LaunchPage(url);
  // Takes the error as an argument because unlink may overwrite errno. It always throws; the
  // return type only serves the return statement below.
  auto fail = [&](int err) -> std::string {
    unlink(temp.c_str());
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(err));
  };
  // O_EXCL makes the call fail if the name already exists, even as a symbolic link, and the mode
  // restricts the file from its creation on.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(err));
  }
  ssize_t n = write(fd, page.data(), page.size());
  // A short write sets no errno, so it is reported as EIO: 120 bytes written of 300 is a failure.
  int err = n == static_cast<ssize_t>(page.size()) ? 0 : n < 0 ? errno : EIO;
  if (close(fd) != 0 && !err) err = errno;
  // The temporary file is in the same folder, so the rename replaces an earlier page in one step,
  // and only after write and close have succeeded.
  if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) return fail(err);
  return path;
}

void RemoveLaunchFile(const std::string& url) {
  try {
    unlink((LaunchFolder() + "/" + LaunchFileName(url)).c_str());
  } catch (const std::exception&) {
    // No folder, so no file either.
  }
}

void TLauncher::OpenBrowser(const std::string& url) {
  std::string file;
  try {
    file = WriteLaunchFile(url);
  } catch (const std::exception&) {
    // Never the address itself on a command line: the test taker opens the printed one.
    return;
  }
  for (const auto& command : BrowserCommands("file://" + file)) {
    pid_t pid = Spawn(command);
    // Success means only that the program started; if it fails later, the next command is not
    // tried.
    if (pid > 0) {
      Children_.push_back(pid);
      return;
    }
  }
}

void TLauncher::Launch(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  if (pid > 0) Children_.push_back(pid);
}

void TLauncher::Reap() {
  std::erase_if(Children_, [](pid_t pid) {
    int status = 0;
    // waitpid gives 0 while the child still runs, which keeps it in the list. An ended child gives
    // its id and an error gives -1; both drop the entry. Without this call, ended children would
    // remain as zombies.
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

}  // namespace nimbrel::web
