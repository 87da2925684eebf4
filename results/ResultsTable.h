#pragma once
// One row of the author's table of results, read from a results document.
#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
#include "results/ResultsReader.h"
#include "util/XmlPtr.h"

namespace nimbrel {

// An interruption the player recorded: it was down from AT (ISO 8601 local date and time)
// for DOWN seconds, with ELAPSED seconds of the test's time used.
struct TResultsInterruption {
  std::string At;
  int Elapsed = 0;
  int Down = 0;
};

struct TResultsRow {
  std::string File;
  std::string LastName;
  std::string FirstName;
  std::string Patronymic;
  std::string AddInfo;
  std::string Test;
  std::string Begin;  // ISO 8601 local date and time, e.g. 2024-02-03T09:05:07
  std::string StopReason;
  int QuestionsAnswered = 0;
  int QuestionsCount = 0;
  int SectionsAnswered = 0;
  int SectionsCount = 0;
  int Rating = 0;
  int MaxRating = 0;
  int Percent = 0;
  std::string Mark;
  int TimeUsed = 0;  // seconds
  // Figures that no run of the player can give (each a short English text): a percent
  // that is not the rating of the maximum, ratings that do not add up to the section's or
  // the test's, more answered questions or sections than the document holds or counts.
  std::vector<std::string> ImpossibleFigures;
  // The seal's state for the table: "valid", "BROKEN", "none" or "not checked".
  std::string Seal;
  std::vector<TResultsInterruption> Interruptions;
};

// The interruptions element of a results document (test-results/interruptions): an addition
// of the player that other readers skip. Entries that are not as the player writes them are
// left out; a document without the element has none.
std::vector<TResultsInterruption> ReadInterruptions(std::string_view documentBytes);
// The same from the document's root element (test-results).
std::vector<TResultsInterruption> ReadInterruptions(xmlNode* root);

// Reads a results document (root test-results). A document of another shape fails with a
// message saying what is missing; figures that cannot come from a run are listed in the
// row's ImpossibleFigures.
TResultsRow ReadResultsRow(std::string_view documentBytes);
// The same, handing the parsed document to PARSED for a caller that reads it further.
TResultsRow ReadResultsRow(std::string_view documentBytes, xml::TDocPtr& parsed);
// The same from the root element of a parsed document (null when there is none).
TResultsRow ReadResultsRow(_xmlNode* root);

// RFC 4180: a field with a comma, a double quote, CR or LF is quoted, quotes doubled.
std::string CsvField(std::string_view text);
// A text cell a spreadsheet shows as text: one beginning with "=", "+", "-", "@", a tab or a
// CR would be read as a formula, so it gets a leading "'". Plain numbers such as "-1" stay
// as they are, and the number columns of a row are never changed.
std::string SpreadsheetText(std::string_view text);
// The header row and a data row, each ending in CR LF; text cells go through SpreadsheetText.
std::string CsvHeader();
std::string CsvRow(const TResultsRow& row);

// The files a table is made of: files as given, folders searched (recursively, in name
// order) for files ending in ".qlm" in any letter case; a file met again (given twice, in
// a folder given too, through a link) is kept at its first place only. A missing path is
// an error.
std::vector<std::string> CollectResultsFiles(const std::vector<std::string>& paths,
                                             std::vector<std::string>& errors);

// What the author should see beside the table: a line per file with a warning, a broken
// seal or impossible figures (each names the file), and how many seals were broken.
struct TTableNotes {
  std::vector<std::string> Lines;
  size_t BrokenSeals = 0;
};

// The whole table: UTF-8 with a byte-order mark, the header row, one row per file that
// opened, its last columns the seal (checked with the keys in `seals`) and the impossible
// figures. Every file that failed adds its message to `errors`; the others go on.
std::string BuildResultsTable(const std::vector<std::string>& files,
                              const std::optional<std::string>& authorKeyPem,
                              std::vector<std::string>& errors, const TSealKeys& seals = {},
                              TTableNotes* notes = nullptr);

// The seal's state as the table's column writes it.
std::string SealColumn(TSealState state);

}  // namespace nimbrel
