/*
 * Builds the out-of-range message with the rejected index in parentheses.
 */
#include "util/Errors.h"

namespace nimbrel {

EListError::EListError(long long index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

}  // namespace nimbrel
