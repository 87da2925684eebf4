#include "util/Tools.h"

#include <sys/stat.h>

#include <cstdlib>
#include <random>

namespace nimbrel {

std::string RandomName() {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Not the draws' source: a file name made during a run must not change the run's draws,
  // which a journal replays from the run's seed.
  static std::random_device device;
  std::uniform_int_distribution<int> pick(0, 35);
  std::string name;
  for (int i = 0; i < 8; ++i)
    name += kChars[pick(device)];
  return name;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string TempFileName() {
  std::string folder = TempFolder();
  for (;;) {
    std::string path = folder + RandomName() + ".tmp";
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return path;
  }
}

}  // namespace nimbrel
