// Large pages read in pieces: any bytes as a page, read whole and folded a few nodes at a
// time, must be served alike and offer the same.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "FuzzSupport.h"
#include "host/PageRewrite.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string html(reinterpret_cast<const char*>(data) + 1, size - 1);
  const web::TPrefixes p = web::DefaultPrefixes();
  const web::TServedPage whole =
      web::PreparePage(html, p, 5, true, {std::numeric_limits<size_t>::max()});
  // The first byte chooses how many finished nodes are folded at once.
  const web::TServedPage folded = web::PreparePage(html, p, 5, true, {0, 1u + data[0] % 8u});
  fuzz::Check(folded.Html == whole.Html, "a folded page is served otherwise than read whole");
  fuzz::Check(folded.Targets == whole.Targets, "a folded page offers otherwise than read whole");
  return 0;
}
