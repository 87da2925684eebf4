#pragma once
// The readable summary nimbrel-results show prints: the test taker, the test, the begin
// time, the time used, the rating and mark, and each section and question with its rating.
#include <string>
#include <string_view>

namespace nimbrel {

// Lines of text (UTF-8, LF) from a results document that ReadResultsRow accepts; fails
// with its message otherwise. Texts of the test taker and the test are printed as written,
// with control characters other than line breaks shown as U+FFFD so they cannot steer the
// terminal.
std::string ResultsSummaryText(std::string_view documentBytes);

}  // namespace nimbrel
