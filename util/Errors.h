#pragma once
// Failures are exceptions carrying the message shown to the user.
#include <stdexcept>
#include <string>

namespace nimbrel {

// A position outside a list ("List index out of bounds (5)").
class EListError : public std::out_of_range {
 public:
  explicit EListError(long long index);
};

// A text that does not convert ("'x' is not a valid integer value").
class EConvertError : public std::invalid_argument {
 public:
  explicit EConvertError(const std::string& message) : std::invalid_argument(message) {}
};

}  // namespace nimbrel
