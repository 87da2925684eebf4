#include "resources/BuiltinResources.h"

#include <strings.h>
#include <stdexcept>

namespace nimbrel::resources {

namespace {
bool SameName(std::string_view a, const char* b) {
  std::string_view bv(b);
  return a.size() == bv.size() && strncasecmp(a.data(), b, a.size()) == 0;
}
}  // namespace

std::optional<std::string_view> Find(std::string_view name) {
  for (const detail::Entry* e = detail::kEntries; e->name; ++e)
    if (SameName(name, e->name)) return std::string_view(e->data, e->size);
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
