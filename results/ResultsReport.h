#pragma once
// The report of a results file as one standalone HTML page: the built-in stylesheet's report
// page with every part shown, pictures inlined as data URIs.
#include <string>

#include "results/ResultsReader.h"

namespace nimbrel {

std::string BuildStandaloneReport(const TResultsFileContent& content);

}  // namespace nimbrel
