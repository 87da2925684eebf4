#pragma once
// What the harnesses share: a failure that must not happen, quiet libxml2, run-state lines.
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// The input as the lines of a run-state document, one a line feed; most inputs get the
// declaration the engine writes first, so the fuzzer reaches the body.
inline std::vector<std::string> RunStateLines(std::string_view input) {
  std::vector<std::string> lines;
  if (!input.starts_with("<?xml"))
    lines.emplace_back("<?xml version=\"1.0\" encoding=\"utf-16\" ?>");
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace nimbrel::fuzz
