#pragma once
// Starting programs outside the player: the browser at start-up, the desktop's opener for a
// link's target. Programs get an argument vector (never a shell) and /dev/null for their
// standard streams; the launcher reaps them when they end.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nimbrel::web {

// $BROWSER's entries (separated by ':', each a command line split at blanks, where "%s"
// stands for the URL, else the URL is the last argument), then xdg-open.
std::vector<std::vector<std::string>> BrowserCommands(const std::string& url);

class TLauncher {
 public:
  // The first of BrowserCommands that starts. No browser at all is no error: the printed
  // URL can be opened by hand.
  void OpenBrowser(const std::string& url);
  // Starts the program; one that cannot start is left alone.
  void Launch(const std::vector<std::string>& args);
  // Collects the programs that have ended.
  void Reap();

 private:
  std::vector<pid_t> Children_;
};

}  // namespace nimbrel::web
