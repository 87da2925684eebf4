#include "util/Tools.h"

#include <sys/stat.h>

#include <cstdlib>

#include "util/Random.h"

namespace nimbrel {

std::string RandomName() {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name;
  for (int i = 0; i < 8; ++i)
    name += kChars[Random().Below(36)];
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
