#pragma once
// Starting programs for the host: the user's browser on the player's address, and
// xdg-open for targets that leave the player. The address carries the session's token,
// and a command line can be read by every user of the machine (/proc/PID/cmdline), so the
// browser is opened on a launch file instead: a page only the test taker can read that
// forwards to the address.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nimbrel {

// Starts a program with an argument vector (never through a shell), its standard
// streams on /dev/null. Returns the process id, or -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args);

// The command lines that open TARGET: those of $BROWSER (entries separated by ':', each
// split at blanks, "%s" standing for the target, else the target last), then xdg-open.
std::vector<std::vector<std::string>> BrowserCommands(const std::string& target);

// The folder of launch files: $XDG_RUNTIME_DIR when it is a folder of this user that no
// one else may write, else the local folder (made when missing).
std::string LaunchFolder();

// Writes the launch file of URL (mode 0600, replacing one of the same address) into
// LaunchFolder() and returns its path; fails with a message naming the file.
std::string WriteLaunchFile(const std::string& url);

// Opens the user's browser on URL through its launch file; returns the browser's process
// id, or -1 when none could be started (no browser is no error: the address is printed).
pid_t LaunchBrowser(const std::string& url);
// The same, for a program that does not wait for the browser (a second start).
void OpenInBrowser(const std::string& url);
// Removes the launch file of URL, when the player at that address ends.
void RemoveLaunchFile(const std::string& url);

}  // namespace nimbrel
