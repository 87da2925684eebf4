/*
 * Makes a CSV table of results files, one row per file that reads. CollectResultsFiles turns the
 * given files and folders into a list without repeats; BuildResultsTable opens each, has
 * ReadResultsRow fill a row and CsvRow write it. A document lacking a required element or number
 * throws, which costs only that file's row and adds an error. Figures that read but contradict
 * each other keep the row and are listed in its ImpossibleFigures.
 */
#include "results/ResultsTable.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "results/ResultsReader.h"
#include "results/ResultsXml.h"
#include "util/TestObject.h"
#include "util/TextTools.h"
#include "util/XmlPtr.h"

namespace nimbrel {

namespace {

using resultsxml::Child;
using resultsxml::Text;
using resultsxml::Value;

// The result is never null, so callers can go on without a check. PATH serves only the message.
xmlNode* Require(xmlNode* parent, const char* name, const std::string& path) {
  xmlNode* n = Child(parent, name);
  if (!n) throw std::runtime_error("not a results document: element " + path + " is missing");
  return n;
}

// PATH is that of the parent; the name is appended here. The sign and size of the value are left
// to the caller, Ranged being the one that checks them.
int Number(xmlNode* parent, const char* name, const std::string& path) {
  std::string v = Value(Require(parent, name, path + "/" + name));
  auto n = TryStrToInt(v);
  if (!n)
    throw std::runtime_error("not a results document: " + path + "/" + name +
                             " is not a number: '" + v + "'");
  return *n;
}

int Ranged(xmlNode* parent, const char* name, const std::string& path, int low, int high) {
  int v = Number(parent, name, path);
  // Both ends are allowed values.
  if (v < low || v > high)
    throw std::runtime_error("not a results document: " + path + "/" + name +
                             " is out of range: " + std::to_string(v));
  return v;
}

// A part of the begin date or time, padded to WIDTH digits; a value out of the calendar's
// range would give a date no spreadsheet reads, so the document is refused instead.
std::string DatePart(xmlNode* parent, const char* name, const std::string& path, int low, int high,
                     size_t width) {
  std::string digits = std::to_string(Ranged(parent, name, path, low, high));
  // Padding starts from the parsed number, not the document's text: month 3 becomes "03", year 987
  // becomes "0987". The width test comes first because the unsigned subtraction would wrap for a
  // longer number.
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// "-1" or "+2.5" is read as a number, never as a formula.
bool IsPlainNumber(std::string_view text) {
  // Skips one leading sign; a sign further on fails the loop, so "-1+1" is not a number.
  size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  size_t digits = 0, separators = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      // One separator is allowed, with a digit before it and something after it: "+2.5" passes,
      // while "-.5", "-5." and "-1.2.3" do not. A lone sign fails at the end for having no digit.
      ++digits;
    } else if ((text[i] == '.' || text[i] == ',') && digits > 0 && separators == 0 &&
               i + 1 < text.size()) {
      ++separators;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// An entry that does not read is left out without an error, so a damaged one does not cost the
// whole document its row.
std::vector<TResultsInterruption> InterruptionsOfRoot(xmlNode* root) {
  std::vector<TResultsInterruption> out;
  for (xmlNode* n = Child(root, "interruptions") ? Child(root, "interruptions")->children : nullptr;
       n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "interruption")) continue;
    auto attr = [n](const char* name) {
      xmlChar* v = xmlGetProp(n, BAD_CAST name);
      std::string text = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
      return text;
    };
    TResultsInterruption i;
    i.At = attr("at");
    auto elapsed = TryStrToInt(attr("elapsed"));
    auto down = TryStrToInt(attr("down"));
    // Callers cut the time by fixed positions (the report takes the day from index 8, the summary
    // overwrites index 10), so the length and the place of the T must hold.
    bool isoTime =
        i.At.size() == 19 && i.At[10] == 'T' && std::all_of(i.At.begin(), i.At.end(), [](char c) {
          return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == 'T';
        });
    if (!isoTime || !elapsed || !down || *elapsed < 0 || *down < 0) continue;
    i.Elapsed = *elapsed;
    i.Down = *down;
    out.push_back(std::move(i));
  }
  return out;
}

// The rating group of an element's summary, when it has one that reads.
struct TRatingFigures {
  // The order matters: CheckFigures and RatingOf fill the struct by position, and swapped figures
  // would still compile.
  int Max = 0, Current = 0, Percent = 0;
};
std::optional<TRatingFigures> RatingOf(xmlNode* owner) {
  xmlNode* rating = Child(Child(owner, "summary"), "rating");
  if (!rating) return std::nullopt;
  auto max = TryStrToInt(Value(Child(rating, "max")));
  auto current = TryStrToInt(Value(Child(rating, "current")));
  auto percent = TryStrToInt(Value(Child(rating, "in-percent")));
  // All three figures or none, so the checks never work with a half-read rating.
  if (!max || !current || !percent) return std::nullopt;
  return TRatingFigures{*max, *current, *percent};
}

int32_t ClampedSum(int64_t sum) {
  // Sums are gathered in 64 bits and held at the 32-bit limits before they are compared with an
  // int figure: 2147483647 + 1 counts as 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// What a run computes from the figures it writes, checked against them.
void CheckFigures(xmlNode* root, const TResultsRow& row, std::vector<std::string>& problems) {
  // Recomputes the percentage with CalcPercent and reports a difference; the row keeps the figure
  // the document states.
  auto percent = [&](const std::string& what, const TRatingFigures& f) {
    if (CalcPercent(f.Current, f.Max) != f.Percent)
      problems.push_back(what + ": " + std::to_string(f.Percent) + " percent is not " +
                         std::to_string(f.Current) + " of " + std::to_string(f.Max));
  };
  percent("the test", {row.MaxRating, row.Rating, row.Percent});
  if (row.SectionsAnswered > row.SectionsCount)
    problems.push_back("the test: " + std::to_string(row.SectionsAnswered) +
                       " sections answered of " + std::to_string(row.SectionsCount));
  int64_t sections = 0;
  int64_t questions = 0;
  for (xmlNode* s = root->children; s; s = s->next) {
    if (s->type != XML_ELEMENT_NODE || !xmlStrEqual(s->name, BAD_CAST "section-out")) continue;
    xml::TStringPtr number(xmlGetProp(s, BAD_CAST "number"));
    const std::string name = "section " + (number ? xml::Str(number.get()) : std::string("?"));
    auto section = RatingOf(s);
    if (!section) {
      problems.push_back(name + ": no rating");
      // The section's questions are skipped too, so they are missing from both totals and the
      // checks at the end may report a mismatch as well.
      continue;
    }
    percent(name, *section);
    sections += section->Current;
    int64_t sum = 0;
    for (xmlNode* q = s->children; q; q = q->next) {
      if (q->type != XML_ELEMENT_NODE || !xmlStrEqual(q->name, BAD_CAST "question-out")) continue;
      // Counted before its rating is looked at: a question without one is still a question the
      // report holds.
      ++questions;
      auto question = RatingOf(q);
      if (!question) {
        problems.push_back(name + ": a question without a rating");
        continue;
      }
      percent(name + ", a question", *question);
      sum += question->Current;
    }
    // Questions rated 3 and 5 in a section rated 10 give "add up to 8, not 10".
    if (ClampedSum(sum) != section->Current)
      problems.push_back(name + ": its questions' ratings add up to " +
                         std::to_string(ClampedSum(sum)) + ", not " +
                         std::to_string(section->Current));
  }
  // Only answered questions are rated, and the report shows every one of them.
  if (ClampedSum(sections) != row.Rating)
    problems.push_back("the test: its sections' ratings add up to " +
                       std::to_string(ClampedSum(sections)) + ", not " +
                       std::to_string(row.Rating));
  if (questions != row.QuestionsAnswered)
    problems.push_back("the test: " + std::to_string(row.QuestionsAnswered) +
                       " questions answered, but the report holds " + std::to_string(questions));
}

}  // namespace

std::vector<TResultsInterruption> ReadInterruptions(xmlNode* root) {
  return InterruptionsOfRoot(root);
}

// Bytes that do not parse give an empty list here, where ReadResultsRow throws.
std::vector<TResultsInterruption> ReadInterruptions(std::string_view bytes) {
  resultsxml::TDocPtr doc = resultsxml::Parse(bytes);
  return doc ? InterruptionsOfRoot(xmlDocGetRootElement(doc.get()))
             : std::vector<TResultsInterruption>{};
}

TResultsRow ReadResultsRow(std::string_view bytes) {
  xml::TDocPtr doc;
  // The tree is dropped on return; use the other overload to keep it.
  return ReadResultsRow(bytes, doc);
}

TResultsRow ReadResultsRow(std::string_view bytes, xml::TDocPtr& parsed) {
  // Stored before the row is read, so the caller holds the tree even when the document is then
  // refused for its content.
  parsed = resultsxml::Parse(bytes);
  if (!parsed) throw std::runtime_error("not a results document: the XML does not parse");
  return ReadResultsRow(xmlDocGetRootElement(parsed.get()));
}

// What is fetched with Require, Number or Ranged must be there; what is fetched with a bare Child
// may be missing without the document being refused.
TResultsRow ReadResultsRow(_xmlNode* root) {
  if (!root || !xmlStrEqual(root->name, BAD_CAST "test-results"))
    throw std::runtime_error("not a results document: the root element is not test-results");

  TResultsRow row;
  row.StopReason = Value(Child(root, "test-stop-reason"));
  xmlNode* user = Require(root, "user", "test-results/user");
  row.FirstName = Value(Child(user, "first-name"));
  row.LastName = Value(Child(user, "last-name"));
  row.Patronymic = Value(Child(user, "patronymic-name"));
  // Additional information may hold line breaks; keep them, trim the ends only.
  row.AddInfo = Trim(Text(Child(user, "additional-info")));
  row.Test = Value(Require(root, "test", "test-results/test"));

  const std::string s = "test-results/summary";
  xmlNode* summary = Require(root, "summary", s);
  xmlNode* begin = Require(summary, "begin", s + "/begin");
  xmlNode* date = Require(begin, "date", s + "/begin/date");
  xmlNode* time = Require(begin, "time", s + "/begin/time");
  const std::string d = s + "/begin/date", t = s + "/begin/time";
  // Fixed widths make 19 characters, whose order as text is the order in time. 7 March 2024,
  // 9:05:00 becomes 2024-03-07T09:05:00.
  row.Begin = DatePart(date, "year", d, 1, 9999, 4) + "-" + DatePart(date, "month", d, 1, 12, 2) +
              "-" + DatePart(date, "day", d, 1, 31, 2) + "T" + DatePart(time, "hour", t, 0, 23, 2) +
              ":" + DatePart(time, "min", t, 0, 59, 2) + ":" + DatePart(time, "sec", t, 0, 59, 2);
  xmlNode* sections = Require(summary, "sections", s + "/sections");
  row.SectionsCount = Number(sections, "count", s + "/sections");
  row.SectionsAnswered = Number(sections, "answered", s + "/sections");
  xmlNode* questions = Require(summary, "questions", s + "/questions");
  row.QuestionsCount = Number(questions, "count", s + "/questions");
  row.QuestionsAnswered = Number(questions, "answered", s + "/questions");
  xmlNode* pass =
      Require(Require(summary, "test-time", s + "/test-time"), "pass", s + "/test-time/pass");
  // The hour limit works out as 596522: 596522 * 3600 + 3599 = 2147482799 still fits 32 bits, one
  // hour more would not.
  const std::string p = s + "/test-time/pass";
  // An edited file could hold any hours; the seconds must still fit the column's integer.
  row.TimeUsed = Ranged(pass, "hour", p, 0, (INT32_MAX - 3599) / 3600) * 3600 +
                 Ranged(pass, "min", p, 0, 59) * 60 + Ranged(pass, "sec", p, 0, 59);
  xmlNode* rating = Require(summary, "rating", s + "/rating");
  row.MaxRating = Number(rating, "max", s + "/rating");
  row.Rating = Number(rating, "current", s + "/rating");
  row.Percent = Number(rating, "in-percent", s + "/rating");
  row.Mark = Value(Child(summary, "mark"));
  row.Interruptions = InterruptionsOfRoot(root);
  // Comes last because it compares the fields filled above with the sections and questions in the
  // tree.
  CheckFigures(root, row, row.ImpossibleFigures);
  return row;
}

std::string CsvField(std::string_view text) {
  // Quotes are added only where a comma, a quote or a line break needs them, and inner quotes are
  // doubled: a "b" is written as "a ""b""".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string SpreadsheetText(std::string_view text) {
  // The first character alone decides. "=1+1" gets an apostrophe in front so that a spreadsheet
  // takes it as text, while "-5" stays a number.
  if (text.empty() || std::string_view("=+-@\t\r").find(text[0]) == std::string_view::npos ||
      IsPlainNumber(text))
    return std::string(text);
  std::string quoted = "'";
  quoted += text;
  return quoted;
}

std::string CsvHeader() {
  // The columns must stay in step with the order of the add calls in CsvRow; nothing checks that
  // they match.
  return "file,last name,first name,patronymic,additional information,test,begin date and time,"
         "stop reason,questions answered,questions count,sections answered,sections count,"
         "rating,maximum rating,percent,mark,time used in seconds,seal,impossible figures,"
         "interruptions,time down in seconds\r\n";
}

std::string CsvRow(const TResultsRow& r) {
  std::string line;
  // A flag, not a test for an empty line: an empty first cell must still be followed by its comma.
  bool first = true;
  auto add = [&](std::string_view cell) {
    if (!first) line += ',';
    first = false;
    line += CsvField(cell);
  };
  // Text goes through SpreadsheetText first and CsvField second, so the apostrophe ends up inside
  // the quotes.
  for (const std::string* text : {&r.File, &r.LastName, &r.FirstName, &r.Patronymic, &r.AddInfo,
                                  &r.Test, &r.Begin, &r.StopReason})
    add(SpreadsheetText(*text));
  for (int v : {r.QuestionsAnswered, r.QuestionsCount, r.SectionsAnswered, r.SectionsCount,
                r.Rating, r.MaxRating, r.Percent})
    add(std::to_string(v));
  add(SpreadsheetText(r.Mark));
  add(std::to_string(r.TimeUsed));
  add(r.Seal);
  std::string figures;
  for (const std::string& f : r.ImpossibleFigures)
    figures += (figures.empty() ? "" : "; ") + f;
  add(SpreadsheetText(figures));
  // 64 bits, since each Down alone may be close to the int limit.
  int64_t down = 0;
  for (const TResultsInterruption& i : r.Interruptions)
    down += i.Down;
  add(std::to_string(r.Interruptions.size()));
  add(std::to_string(down));
  return line + "\r\n";
}

namespace {
bool IsResultsName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  return ext.size() == 4 && LowerCase(ext) == ".qlm";
}

// The files taken so far, by device and inode: a file given twice, found again in a folder
// given too, or reached through a link is one results file and makes one row.
class TSeenFiles {
 public:
  bool First(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link and its target give the same device and inode. A path it fails
    // on is passed as new each time.
    if (::stat(path.c_str(), &st) != 0) return true;  // reading it will say what is wrong
    return seen_.emplace(st.st_dev, st.st_ino).second;
  }

 private:
  struct Hash {
    size_t operator()(const std::pair<dev_t, ino_t>& id) const {
      // Equal hashes do no harm: the set compares the whole pair, so equal inode numbers on two
      // devices stay two files.
      return std::hash<uint64_t>()(static_cast<uint64_t>(id.second) * 31 + id.first);
    }
  };
  std::unordered_set<std::pair<dev_t, ino_t>, Hash> seen_;
};
}  // namespace

std::vector<std::string> CollectResultsFiles(const std::vector<std::string>& paths,
                                             std::vector<std::string>& errors) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  TSeenFiles seen;
  for (const std::string& path : paths) {
    // The error_code overloads report trouble here instead of throwing, so one bad path does not
    // stop the others.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<std::string> found;
      fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
      // Only files met in a folder are filtered by extension; a file named directly is taken
      // whatever it is called. When the walk breaks off, the files found so far are still used and
      // the folder is reported.
      for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && IsResultsName(it->path())) found.push_back(it->path());
      if (ec) errors.push_back(path + ": the folder cannot be read (" + ec.message() + ")");
      // Directory order is unspecified, so sorting keeps the rows in the same order from run to
      // run. It also settles which name stands for a file found under several.
      std::sort(found.begin(), found.end());
      for (const std::string& file : found)
        if (seen.First(file)) files.push_back(file);
    } else if (fs::exists(path, ec)) {
      if (seen.First(path)) files.push_back(path);
    } else {
      errors.push_back(path + ": no such file or folder");
    }
  }
  return files;
}

std::string SealColumn(TSealState state) {
  switch (state) {
    case TSealState::Valid:
      return "valid";
    case TSealState::Broken:
      return "BROKEN";
    case TSealState::Unchecked:
      return "not checked";
    case TSealState::None:
      break;
  }
  return "none";
}

std::string BuildResultsTable(const std::vector<std::string>& files,
                              const std::optional<std::string>& authorKeyPem,
                              std::vector<std::string>& errors, const TSealKeys& seals,
                              TTableNotes* notes) {
  // The three bytes are the UTF-8 byte-order mark, by which spreadsheets recognise the encoding.
  // With no readable file the result is this and the header alone.
  std::string csv = "\xEF\xBB\xBF" + CsvHeader();
  for (const std::string& file : files) {
    try {
      TResultsRow row;
      TResultsFileContent content;
      try {
        // Pictures are not asked for, as no column needs them.
        content = OpenResultsFile(file, authorKeyPem, false, seals);
        row = ReadResultsRow(content.Document);
      } catch (const std::exception& e) {
        std::string message = e.what();
        // Reader messages already name the file; the document's shape is named here.
        if (message.rfind(file + ":", 0) != 0) message = file + ": " + message;
        throw std::runtime_error(message);
      }
      row.File = file;
      row.Seal = SealColumn(content.Seal.State);
      // Reached only when the whole row was read, so a failing file leaves no partial line in the
      // table.
      csv += CsvRow(row);
      // NOTES may be null; the table is the same without it.
      if (notes) {
        for (const std::string& w : content.Warnings)
          notes->Lines.push_back(w);
        // Only a broken seal is noted and counted; the other states appear just in the seal
        // column.
        if (content.Seal.State == TSealState::Broken) {
          notes->Lines.push_back(file + ": " + content.Seal.Text);
          ++notes->BrokenSeals;
        }
        for (const std::string& f : row.ImpossibleFigures)
          notes->Lines.push_back(file + ": impossible figures: " + f);
      }
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  }
  return csv;
}

}  // namespace nimbrel
