#pragma once
// Base64 of RFC 4648: standard alphabet, "=" padding, written as one line.

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

std::string Base64Encode(std::string_view bytes);

// White space anywhere is skipped (line-wrapped text reads too). Anything else outside the
// alphabet, a length that is not a multiple of four, or "=" other than as one or two final
// pad characters makes the text invalid: nullopt.
std::optional<std::string> TryBase64Decode(std::string_view text);

// As TryBase64Decode; invalid text throws std::runtime_error "Invalid Base64 Text".
std::string Base64Decode(std::string_view text);

}  // namespace nimbrel
