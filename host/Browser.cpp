#include "host/Browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace nimbrel::web {

namespace {

// Returns the process id, or -1 when the program cannot start.
pid_t Spawn(const std::vector<std::string>& args) {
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
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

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
          if (size_t s = arg.find("%s"); s != std::string::npos) {
            arg.replace(s, 2, url);
            placed = true;
          }
          args.push_back(arg);
        }
        pos = end + 1;
      }
      if (args.empty()) continue;
      if (!placed) args.push_back(url);
      commands.push_back(std::move(args));
    }
  }
  commands.push_back({"xdg-open", url});
  return commands;
}

void TLauncher::OpenBrowser(const std::string& url) {
  for (const auto& command : BrowserCommands(url)) {
    pid_t pid = Spawn(command);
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
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

}  // namespace nimbrel::web
