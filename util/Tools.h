#pragma once
// Names for temporary files.
#include <string>

namespace nimbrel {

// Eight characters, each drawn uniformly from 0-9 and A-Z.
std::string RandomName();

// The temporary folder ($TMPDIR, else /tmp) with a trailing separator, RandomName and ".tmp";
// drawn again while a file of that name exists. The file itself is not created.
std::string TempFileName();

// The temporary folder with a trailing separator.
std::string TempFolder();

}  // namespace nimbrel
