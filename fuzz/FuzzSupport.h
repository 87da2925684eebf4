#pragma once
// What the harnesses share: a failure that must not happen, and quiet libxml2.
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nimbrel::fuzz {

// A property the code promises was broken: report and stop, so libFuzzer keeps the input.
[[noreturn]] inline void Broken(std::string_view what) {
  std::fprintf(stderr, "broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Check(bool ok, std::string_view what) {
  if (!ok) Broken(what);
}

inline void IgnoreXmlError(void*, const char*, ...) {}

// libxml2 prints every parse error of a fuzzed document on standard error otherwise.
inline void QuietXml() {
  xmlSetGenericErrorFunc(nullptr, IgnoreXmlError);
  xmlSetStructuredErrorFunc(nullptr, [](void*, xmlError*) {});
}

}  // namespace nimbrel::fuzz
