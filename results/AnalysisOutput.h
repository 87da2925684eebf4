#pragma once
// The item analysis written out: a short text summary, one CSV row per question, every
// figure as JSON, and the standalone HTML report with its plots.
#include <optional>
#include <string>

#include "results/ResultsAnalysis.h"

namespace nimbrel {

// A figure for people: "—" when it is not defined, else DIGITS decimals.
std::string Figure(const std::optional<double>& value, int digits = 1);
// Seconds as H:MM:SS.
std::string Duration(double seconds);

std::string AnalysisSummary(const TAnalysis& analysis);
// UTF-8 with a byte-order mark, RFC 4180, text cells guarded as the results table's are.
std::string AnalysisCsv(const TAnalysis& analysis);
std::string AnalysisJson(const TAnalysis& analysis);
// One standalone page: no outside fetch, plots drawn as inline SVG.
std::string AnalysisHtml(const TAnalysis& analysis);

}  // namespace nimbrel
