// The ZIP reader over any bytes; and the writer: members named and filled from the input
// read back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "package/StreamZip.h"
#include "util/TextTools.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    TStreamUnZip zip;
    zip.OpenStream(bytes);
    for (const std::string& name : zip.MemberNames()) {
      std::string out = "x";
      zip.ExtractToStream(name, out);
      fuzz::Check(!out.empty() && out[0] == 'x', "extracting lost what the stream held");
    }
  } catch (const std::exception&) {
  }

  FuzzedDataProvider input(data, size);
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<std::string> lower;
  while (input.remaining_bytes() > 0 && members.size() < 8) {
    std::string name = input.ConsumeRandomLengthString(32);
    std::string body = input.ConsumeRandomLengthString(1024);
    // libzip refuses empty names; the writer's callers never give one.
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    members.emplace_back(name, body);
  }
  std::string archive;
  try {
    TStreamZip writer;
    writer.OpenArchive(archive);
    for (const auto& [name, body] : members)
      writer.AddStream(name, &body);
    writer.CloseArchive();
  } catch (const std::exception&) {
    return 0;
  }
  TStreamUnZip reader;
  reader.OpenStream(archive);
  std::vector<std::string> seen;
  for (const auto& [name, body] : members) {
    std::string key = LowerAscii(name);
    bool first = true;
    for (const std::string& s : seen)
      first = first && s != key;
    if (!first) continue;  // the first member of a name stays
    seen.push_back(key);
    std::string out;
    reader.ExtractToStream(name, out);
    fuzz::Check(out == body, "a member written reads back otherwise");
  }
  return 0;
}
