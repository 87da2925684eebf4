#pragma once
// The pseudo-URL prefixes that tie the pages to the shell: commands, pictures of
// the test package and the live timer picture. Each host name lies under the
// reserved domain .invalid, so no real address can ever be meant. The view
// stylesheet repeats these values; the receiving side uses the text after the
// prefix and the one "/" that follows it.
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view CommandPrefix = "http://cmd.invalid";
inline constexpr std::string_view TestResourcePrefix = "http://testres.invalid";
inline constexpr std::string_view SystemResourcePrefix = "http://sysres.invalid";

}  // namespace nimbrel
