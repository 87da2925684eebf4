// The author's side of a results file: any bytes as a results file (a ZIP archive), or,
// when the first byte is odd, as the results document itself; every reader of the
// document (the table row, the UTF-8 text, the standalone report) takes what opened. The
// seal is checked against a folder holding one seal key.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "crypto/Seal.h"
#include "results/ResultsReader.h"
#include "results/ResultsReport.h"
#include "results/ResultsTable.h"

using namespace nimbrel;

namespace {
TSealKeys g_seals;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  char folder[] = "/tmp/nimbrel-fuzz-seals-XXXXXX";
  if (mkdtemp(folder)) {
    const std::string key(kSealKeySize, 'k');
    std::ofstream(std::string(folder) + "/" + SealKeyId(key) + ".key") << SealKeyFileText(key);
    g_seals.Folders.push_back(folder);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TResultsFileContent content;
  try {
    if (data[0] & 1)
      content.Document = bytes;
    else
      content = ReadResultsArchive(bytes, "fuzz.qlm", std::nullopt, true, g_seals);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    TResultsRow row = ReadResultsRow(content.Document);
    (void)CsvRow(row);
  } catch (const std::exception&) {
    return 0;  // show and report refuse what the table refuses
  }
  try {
    (void)ResultsDocumentUtf8(content.Document);
    (void)BuildStandaloneReport(content);
  } catch (const std::exception&) {
  }
  return 0;
}
