#include "host/Browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/WebHost.h"
#include "tests/app/TempEnv.h"
#include "tests/host/FakePlayer.h"
#include "tests/host/HttpClient.h"

using namespace nimbrel;
using nimbrel::testing::TTempEnv;
using namespace nimbrel::web;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Restores an environment variable at the end of a test.
struct TEnvVar {
  explicit TEnvVar(const char* name) : Name(name) {
    if (const char* v = getenv(name)) Old = v;
  }
  ~TEnvVar() {
    if (Old)
      setenv(Name, Old->c_str(), 1);
    else
      unsetenv(Name);
  }
  const char* Name;
  std::optional<std::string> Old;
};

}  // namespace

// The launch file is the test taker's alone, whatever the umask, in the runtime folder when
// that is private and in the local folder otherwise.
TEST(LaunchFile, PrivateAndInAFolderNoOneElseCanWrite) {
  TTempEnv env;
  TEnvVar runtime("XDG_RUNTIME_DIR");
  std::string dir = env.Root + "/run";
  std::filesystem::create_directories(dir);
  std::string local = env.LocalDir();
  local.pop_back();
  struct {
    std::optional<mode_t> mode;  // of the runtime folder; none: the variable is unset
    std::string folder;
  } cases[] = {{0700, dir}, {0755, dir}, {0777, local}, {0770, local}, {std::nullopt, local}};
  mode_t oldMask = umask(0);
  for (const auto& c : cases) {
    if (c.mode) {
      chmod(dir.c_str(), *c.mode);
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(LaunchFolder(), c.folder);
    std::string url = "http://127.0.0.1:4711/?token=" + std::string(64, 'a');
    std::string path = WriteLaunchFile(url);
    EXPECT_EQ(path, c.folder + "/nimbrel-4711.html");
    EXPECT_EQ(ModeOf(path), 0600u);
    std::string page = TTempEnv::Read(path);
    EXPECT_NE(page.find("content=\"0;url=" + url + "\""), std::string::npos);
    // Written again (a second start), it is replaced in place.
    EXPECT_EQ(WriteLaunchFile(url), path);
    RemoveLaunchFile(url);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.folder),
                            std::filesystem::directory_iterator()),
              0)
        << "no temporary file is left";
  }
  umask(oldMask);
}

// The takeover: another user of the machine reads the command line of the browser the player
// starts (/proc/PID/cmdline) and would find the address with the token. The browser gets only
// the launch file's name, which that user cannot read.
TEST(LaunchFile, TheBrowsersCommandLineCarriesNoToken) {
  TTempEnv env;
  TEnvVar runtime("XDG_RUNTIME_DIR"), browser("BROWSER");
  std::string dir = env.Root + "/run";
  std::filesystem::create_directories(dir);
  chmod(dir.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // The stand-in browser writes down its command line as every user could read it.
  std::string script = env.Root + "/browser.sh", seen = env.Root + "/cmdline";
  TTempEnv::Write(script, "#!/bin/sh\ntr '\\0' ' ' < /proc/$$/cmdline > '" + seen +
                              ".part' && mv '" + seen + ".part' '" + seen + "'\n");
  chmod(script.c_str(), 0700);
  setenv("BROWSER", (script + " --new-window %s").c_str(), 1);

  TWebHostOptions options;
  options.PrintUrl = false;
  options.HandleSignals = false;
  TWebHost host(options);
  fake::TFakePlayer player(host.Window());
  player.AskOnClose = false;
  std::thread loop([&] { host.Run(player); });
  std::string token = host.Url().substr(host.Url().find("token=") + 6);
  std::string file = dir + "/nimbrel-" + std::to_string(host.Port()) + ".html";
  for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string cmdline = TTempEnv::Read(seen);
  EXPECT_NE(cmdline.find("--new-window file://" + file), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find(token), std::string::npos) << cmdline;
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_NE(TTempEnv::Read(file).find(host.Url()), std::string::npos);

  fake::THttpClient client("127.0.0.1", host.Port());
  client.Login(token);
  client.Request("POST", "/host/close", "left=0&top=0&width=800&height=600&maximized=0");
  loop.join();
  // The player's end takes its launch file along.
  EXPECT_FALSE(std::filesystem::exists(file));
}
