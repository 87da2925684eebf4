/*
 * Turns the player's arguments into TWebHostOptions in one pass from left to right, so a repeated
 * --port overwrites the earlier one, and throws at the first argument it cannot take.
 */
#include "tools/player/Options.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel {

TWebHostOptions ParseWebHostOptions(int argc, const char* const* argv) {
  const std::string usage = kWebHostUsage;
  TWebHostOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    if (arg == "--no-browser") {
      options.NoBrowser = true;
      continue;
    }
    // A closing --port with no value after it falls through to the usage error.
    if (arg == "--port" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.substr(0, 7) == "--port=") {
      value = arg.substr(7);
    } else {
      throw std::runtime_error(usage);
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The end check refuses 80x, which from_chars alone would read as 80.
    if (ec != std::errc() || end != value.data() + value.size() || port > 65535)
      throw std::runtime_error("Bad port: " + std::string(value) + "\n" + usage);
    options.Port = static_cast<uint16_t>(port);
  }
  return options;
}

}  // namespace nimbrel
