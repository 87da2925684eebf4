#pragma once
// The pages as the browser gets them: the pseudo-URL prefixes rewritten to the host's
// paths, the host script added, and what a page offers (its commands, links and answer
// fields) read from it, so that requests can be held to what the page shown offers.
#include <cstdint>
#include <set>
#include <string>

namespace nimbrel::web {

// The three pseudo-URL prefixes of the pages.
struct TPrefixes {
  std::string Command, TestResource, SystemResource;
};
TPrefixes DefaultPrefixes();

// The prefixes of a page replaced by the host's paths (commands get the page serial).
std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial);
// The page as served: prefixes rewritten, the host script and the serial added.
std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial);

// What a page offers: the command names its links and forms target (the text
// after CommandPrefix and "/", decoded, without query or fragment), its
// other link targets, as written, and the names of its answer fields ("ANSW/...",
// in ASCII lower case).
struct TPageTargets {
  std::set<std::string> Commands, Links, Answers;
};
TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes);
// Whether an answer field of that name is offered; other fields always are.
bool FieldOffered(const TPageTargets& targets, const std::string& field);

}  // namespace nimbrel::web
