#pragma once
// The player's command line.
#include "host/WebHost.h"

namespace nimbrel {

inline constexpr const char* kWebHostUsage = "usage: nimbrel [--port N] [--no-browser]";

// Reads --port N (or --port=N) and --no-browser; anything else fails with the usage text.
TWebHostOptions ParseWebHostOptions(int argc, const char* const* argv);

}  // namespace nimbrel
