#pragma once
// A temporary home for one test: HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and TMPDIR point
// into a fresh folder that is removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"

namespace nimbrel::testing {

class TTempEnv {
 public:
  TTempEnv() {
    Root = folder_.Path().string();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
      const char* old = getenv(v);
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Set("HOME", Root + "/home");
    Set("XDG_CONFIG_HOME", Root + "/config");
    Set("XDG_STATE_HOME", Root + "/state");
    Set("TMPDIR", Root + "/tmp");
    std::filesystem::create_directories(Root + "/home");
    std::filesystem::create_directories(Root + "/tmp");
    std::filesystem::create_directories(Root + "/program");
    ProgramDir = Root + "/program/";
  }
  ~TTempEnv() {
    for (auto& [k, v] : saved_) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
  }
  TTempEnv(const TTempEnv&) = delete;
  TTempEnv& operator=(const TTempEnv&) = delete;

  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  std::string SettingsDir() const { return Root + "/config/dunmarrow/Quillon/2.X/Nimbrel/"; }
  std::string LocalDir() const { return Root + "/state/dunmarrow/Quillon/2.X/Nimbrel/"; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string Root;
  std::string ProgramDir;

 private:
  TTempFolder folder_{"nimbrel-app"};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace nimbrel::testing
