#pragma once
// The pages as the browser gets them: the pseudo-URL prefixes rewritten to the host's
// paths, the host script added, and what a page offers (its commands, links, answer
// fields and pictures of the package) read from it, so that requests can be held to what
// the pages shown offer.
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace nimbrel::web {

// The three pseudo-URL prefixes of the pages.
struct TPrefixes {
  std::string Command, TestResource, SystemResource;
};
TPrefixes DefaultPrefixes();

// What a page offers: the command names its links and forms target (the text
// after CommandPrefix and "/", decoded, without query or fragment), its
// other link targets, as written, the names of its answer fields ("ANSW/...",
// in ASCII lower case) and the package members it shows (as the browser asks
// for them, decoded, in ASCII lower case).
struct TPageTargets {
  std::set<std::string> Commands, Links, Answers, Resources;
  bool operator==(const TPageTargets&) const = default;
};
// Whether an answer field of that name is offered; other fields always are.
bool FieldOffered(const TPageTargets& targets, const std::string& field);

// A page as served and what it offers. The prefixes are rewritten into the host's
// paths (commands get the page serial) only where they begin an address attribute
// (href, src, action, formaction); the text of the page is copied unchanged. With
// the script, the serial and the host script come first in the head.
struct TServedPage {
  std::string Html;
  TPageTargets Targets;
};
// How a large page is read without holding its whole tree (the page served is the same):
// from FROM bytes, the finished nodes under an element are written BATCH at a time.
struct TFolding {
  size_t From = 256 << 10;
  size_t Batch = 64;
};
TServedPage PreparePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial,
                        bool withScript = true, TFolding folding = {});
// The same, letting HTML go once it is read.
TServedPage PreparePage(std::string&& html, const TPrefixes& prefixes, uint64_t serial,
                        bool withScript = true, TFolding folding = {});
// The same for a page given as an HTML tree (a transformation's result), which it changes:
// the page and what it offers are those PreparePage finds in the tree's HTML. A tree that
// the HTML would not read back as it is (an element its parser closes early, an address the
// writer escapes, ...) goes that way, through its HTML.
TServedPage PrepareTree(xmlDoc* doc, const TPrefixes& prefixes, uint64_t serial);
// Whether PrepareTree serves DOC from the tree itself.
bool ReadsBackAlike(xmlDoc* doc);
// PrepareTree's page when it serves DOC from the tree itself, what it offers added to
// TARGETS; nothing (DOC and TARGETS unchanged) when it would go through its HTML.
std::optional<std::string> ServeTree(xmlDoc* doc, const TPrefixes& prefixes, uint64_t serial,
                                     TPageTargets& targets);
std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial);
TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes);
std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial);

}  // namespace nimbrel::web
