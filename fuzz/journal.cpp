// The run journal: any bytes as a journal file load without fault (a frame that does not
// open ends it and is cut off, never more than that), and any bytes as one record's text
// decode to something that encodes back to the same record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "app/RunJournal.h"
#include "crypto/AuthorKeys.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TRsaKey key = TRsaKey::Generate();
  static const std::string path = [] {
    char tmpl[] = "/tmp/nimbrel-fuzz-journal-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);

  if (auto r = TJournalRecord::Decode(bytes)) {
    auto back = TJournalRecord::Decode(r->Encode());
    fuzz::Check(back && back->Kind == r->Kind && back->Elapsed == r->Elapsed &&
                    back->Wall == r->Wall && back->Fields == r->Fields,
                "a decoded record encodes back to itself");
  }

  // The header and sealed records first, the input after them: the good records survive.
  {
    TRunJournal j(path, "fuzz", TRecordSeal(*key.Key(), "fuzz"));
    j.Create();
    j.Append({"begin", 0, 1, {"7"}});
    j.Append({"answer", 3, 4, {bytes}});
  }
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  TRunJournal j(path, "fuzz", TRecordSeal(*key.Key(), "fuzz"));
  auto records = j.Load();
  fuzz::Check(records && records->size() >= 2 && (*records)[1].Fields == std::vector{bytes},
              "the sealed records before the damage are read");
  j.Append({"time", 5, 6, {}});
  fuzz::Check(TRunJournal(path, "fuzz", TRecordSeal(*key.Key(), "fuzz")).Load()->size() ==
                  records->size() + 1,
              "a record appended after the damage is read");
  return 0;
}
