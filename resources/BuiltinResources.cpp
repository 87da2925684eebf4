/*
 * Looks up built-in resources by a linear walk over kEntries, whose end is marked by an entry with
 * a null name.
 */
#include "resources/BuiltinResources.h"

#include <stdexcept>

#include "util/TextTools.h"

namespace nimbrel::resources {

// The result is a view of the table's own bytes, not a copy.
std::optional<std::string_view> Find(std::string_view name) {
  for (const detail::Entry* e = detail::kEntries; e->name; ++e)
    if (SameTextAscii(name, e->name)) return std::string_view(e->data, e->size);
  return std::nullopt;
}

std::string_view Get(std::string_view name) {
  if (auto r = Find(name)) return *r;
  throw std::runtime_error("Resource " + std::string(name) + " not found");
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const detail::Entry* e = detail::kEntries; e->name; ++e)
    names.emplace_back(e->name);
  return names;
}

}  // namespace nimbrel::resources
