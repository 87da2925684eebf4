#pragma once
// Names of results files: the base name made of the date, the person and the test,
// the folder the settings give, and the first free name in it.
#include <string>
#include <string_view>

#include "app/Settings.h"

namespace nimbrel {

inline constexpr const char* kResultsExt = ".qlm";

// Every character a file name cannot hold ("\", "/", ":", "*", "?", "<", ">", "|",
// the double quote and the control characters, C1 and DEL included) becomes "_";
// bytes that are not UTF-8 become U+FFFD.
std::string SanitizeFileNamePart(std::string_view text);

// The longest base name in bytes: with "_" and a number of up to six digits and ".qlm",
// a results file name stays within the 255 bytes a file name can hold.
inline constexpr size_t kMaxResultsBaseName = 244;

// "(" SHORTDATE ")", then "_" and the person's names decoded from UTF-8 (left out when
// empty), then "_" and the test's name; every part sanitised; cut to kMaxResultsBaseName
// bytes at a character boundary.
std::string MakeResultsBaseName(const std::string& shortDate, const TUserSettings& user,
                                const std::string& testName);

// The folder of the settings as a path without a trailing separator: "#" is the
// program's folder; one trailing "\" or "/" is dropped; a relative folder is taken from the
// program's folder.
std::string ResolveResultsFolder(const std::string& folder, const std::string& programDir);

// STEM ".qlm" when no such file exists, else STEM "_1.qlm", "_2.qlm", ...
std::string FirstFreeResultsPath(const std::string& stem);

}  // namespace nimbrel
