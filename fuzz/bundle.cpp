// The resource bundle at the end of a player copy: any bytes as a file's tail; and a
// bundle made of the input's pieces reads back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "package/ResourceBundle.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    if (auto bundle = TResourceBundle::FromBytes(bytes))
      for (const std::string& name : bundle->Names())
        (void)bundle->Find(name);
  } catch (const std::exception&) {
  }

  FuzzedDataProvider input(data, size);
  std::string executable = input.ConsumeRandomLengthString(256);
  std::string name = input.ConsumeRandomLengthString(16);
  std::string body = input.ConsumeRemainingBytesAsString();
  TResourceBundle bundle;
  try {
    bundle.Add(name, body);
  } catch (const std::exception&) {
    return 0;  // a name the bundle refuses
  }
  std::string file = executable + bundle.Serialize();
  auto back = TResourceBundle::FromBytes(file);
  fuzz::Check(back.has_value(), "a bundle written is not found");
  const std::string* found = back->Find(name);
  fuzz::Check(found && *found == body, "a bundle entry reads back otherwise");
  return 0;
}
