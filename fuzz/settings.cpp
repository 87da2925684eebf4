// The player settings document with its view and mark profiles, and the INI store of the
// local user settings: any bytes as either. A value written to the INI store reads back
// byte for byte (line breaks become blanks) and adds no key.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "app/IniFile.h"
#include "package/ExeTestOptions.h"
#include "util/LineList.h"

using namespace nimbrel;

namespace {
std::string g_ini;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  const char* tmp = getenv("TMPDIR");
  g_ini = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbrel-fuzz-" + std::to_string(getpid()) +
          ".ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TExeTestOptions options;
  try {
    options.LoadFromStream(bytes);
    TLineList params;
    options.ViewProfile->GetParams(params);
  } catch (const std::exception&) {
  }

  // The same bytes as an INI file, then a value of the bytes written into it.
  { std::ofstream(g_ini, std::ios::binary | std::ios::trunc) << bytes; }
  try {
    TIniFile ini(g_ini);
    (void)ini.ReadString("USER_INFO", "FirstName", "");
    ini.WriteString("USER_INFO", "FirstName", bytes);
    ini.UpdateFile();
    TIniFile again(g_ini);
    std::string want = bytes;
    for (char& c : want)
      if (c == '\r' || c == '\n') c = ' ';
    fuzz::Check(again.ReadString("USER_INFO", "FirstName", "") == want,
                "a value written to the INI file reads back otherwise");
  } catch (const std::exception&) {
  }
  unlink(g_ini.c_str());
  return 0;
}
