#pragma once
// Resources compiled into the program at build time (stylesheet, DTDs, pictures,
// host script). Names compare without regard to ASCII letter case.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::resources {

// The bytes of the built-in resource NAME, or nothing when there is none.
std::optional<std::string_view> Find(std::string_view name);

// Like Find, but a missing resource fails with the platform's resource error.
std::string_view Get(std::string_view name);

// Every built-in resource name, in manifest order.
std::vector<std::string> Names();

namespace detail {
struct Entry {
  const char* name;
  const char* data;
  size_t size;
};
extern const Entry kEntries[];
}  // namespace detail

}  // namespace nimbrel::resources
