#pragma once
// Starting programs outside the player: the browser at start-up, the desktop's opener for a
// link's target. Programs get an argument vector (never a shell) and /dev/null for their
// standard streams; the launcher reaps them when they end.
//
// The player's address carries the session's token, and a command line can be read by every
// user of the machine (/proc/PID/cmdline), so the browser is opened on a launch file instead:
// a page only the test taker can read that forwards to the address.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nimbrel::web {

// $BROWSER's entries (separated by ':', each a command line split at blanks, where "%s"
// stands for the URL, else the URL is the last argument), then xdg-open.
std::vector<std::vector<std::string>> BrowserCommands(const std::string& url);

// The folder of launch files: $XDG_RUNTIME_DIR when it is a folder of this user that no
// one else may write, else the local folder (made when missing).
std::string LaunchFolder();
// Writes the launch file of URL (mode 0600, replacing one of the same address) into
// LaunchFolder() and returns its path; fails with a message naming the file.
std::string WriteLaunchFile(const std::string& url);
// Removes the launch file of URL, when the player at that address ends.
void RemoveLaunchFile(const std::string& url);

class TLauncher {
 public:
  // The first of BrowserCommands that starts, on the launch file of URL (never on URL
  // itself). No browser at all is no error: the printed URL can be opened by hand.
  void OpenBrowser(const std::string& url);
  // Starts the program; one that cannot start is left alone.
  void Launch(const std::vector<std::string>& args);
  // Collects the programs that have ended.
  void Reap();

 private:
  std::vector<pid_t> Children_;
};

}  // namespace nimbrel::web
