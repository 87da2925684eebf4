#pragma once
// Item analysis over many results documents. Each attempt is folded into small per-test
// accumulators as it is read (no document is kept: per attempt its totals and one rating
// per question it drew), accumulators of several readers merge, and the figures are
// computed once at the end.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "results/ResultsTable.h"

namespace nimbrel {

// What one results document says, as far as the analysis needs it.
struct TAttemptAnswer {
  int32_t Id = 0;     // the answer number in the question
  std::string Type;   // single, check, text, number, box
  std::string Input;  // "1" for a chosen option; the text of a blank
  std::string Right;  // the right attribute as the document has it
  std::string Text;   // the start of the option's text
};

struct TAttemptQuestion {
  int32_t Index = 0;    // the question's position in the test (its id in the document)
  int32_t Number = 0;   // its display number in this attempt
  int32_t Section = 0;  // the section's position in the test
  int32_t Rating = 0, Max = 0;
  std::string Text;  // the start of the question's text
  std::vector<TAttemptAnswer> Answers;
};

struct TAttemptSection {
  int32_t Index = 0;
  std::string Name;
  int32_t Drawn = 0, Answered = 0, Rating = 0, Max = 0, Percent = 0;
};

struct TAttempt {
  TResultsRow Row;
  std::vector<TAttemptSection> Sections;
  std::vector<TAttemptQuestion> Questions;
};

// Reads a results document; refuses what the table refuses, and question or section
// elements without their numbers.
TAttempt ReadAttempt(std::string_view documentBytes);

// The figures. An empty optional is a figure that is not defined for the data (a standard
// deviation of one attempt, a correlation with a constant).
struct TDescriptive {
  int64_t N = 0;
  std::optional<double> Mean, Median, Sd, Min, Max, Skewness, Kurtosis;
};
// Sample standard deviation (n - 1); skewness and excess kurtosis adjusted for the sample
// as spreadsheets compute them (SKEW, KURT).
TDescriptive Describe(std::vector<double> values);
// Pearson's correlation; empty when either side is constant or there are fewer than 2.
std::optional<double> Correlation(const std::vector<double>& x, const std::vector<double>& y);
// The covariance of x and y over the largest covariance values of the same two sets can
// reach (both sorted the same way); empty when that largest is not positive.
std::optional<double> Efficiency(const std::vector<double>& x, const std::vector<double>& y);

struct TOptionFigures {
  int32_t Id = 0;
  std::string Text;
  bool Right = false;
  int64_t Chosen = 0;
  bool Flagged = false;  // a wrong option chosen more often than a right one
};

struct TGivenAnswer {
  std::string Text;
  int64_t Count = 0;
  std::optional<bool> Right;  // empty when the right attribute cannot be read
};

struct TBlankFigures {
  int32_t Id = 0;
  std::string Right;
  int64_t Distinct = 0;             // different answers given
  std::vector<TGivenAnswer> Given;  // the most frequent first, at most 20
};

struct TQuestionFigures {
  int32_t Index = 0, Number = 0, Section = 0;
  std::string Type, Text;
  int64_t Drew = 0, Answered = 0, Skipped = 0;
  int32_t Max = 0;
  std::optional<double> Mean, Facility, Sd, Discrimination, Efficiency;  // in % where named so
  std::vector<std::string> Flags;  // the reasons it is flagged for review
  std::vector<TOptionFigures> Options;
  std::vector<TBlankFigures> Blanks;
};

struct TSectionFigures {
  int32_t Index = 0;
  std::string Name;
  int64_t Reached = 0, Drawn = 0, Answered = 0;
  std::optional<double> MeanRating, MeanMax, MeanPercent;
};

struct TTestFigures {
  std::string Test;
  TDescriptive Percent;
  std::vector<std::pair<std::string, int64_t>> Histogram;  // bins of the percentage
  std::vector<std::pair<std::string, int64_t>> Marks;      // by mark, most frequent first
  std::vector<std::pair<std::string, int64_t>> StopReasons;
  std::optional<double> Alpha, Sem;  // SEM in percentage points
  int64_t AlphaQuestions = 0;        // the questions every attempt drew
  int64_t Questions = 0;             // all questions seen
  std::optional<double> TimeMedian;
  int32_t TimeLongest = 0;
  std::vector<TSectionFigures> Sections;
  std::vector<TQuestionFigures> QuestionList;
};

struct TAnalysis {
  int64_t Files = 0;  // attempts read
  std::vector<TTestFigures> Tests;
};

class TAnalysisBuilder {
 public:
  // ORDINAL is the file's place among the inputs: it orders the attempts, so the figures
  // do not depend on how the files were split among readers.
  void Add(const TAttempt& attempt, uint32_t ordinal);
  void Merge(TAnalysisBuilder&& other);
  // All of them, the room for their attempts taken once; they are empty afterwards.
  void Merge(std::vector<TAnalysisBuilder>& others);
  TAnalysis Finish();

 private:
  struct TOptionAcc {
    int64_t Chosen = 0;
    bool Right = false;
    std::string Text;
  };
  struct TBlankAcc {
    std::string Type, Right;
    std::unordered_map<std::string, int64_t> Given;
  };
  struct TQuestionAcc {
    int32_t Section = 0, Max = 0;
    bool HasMax = false;
    std::string Type, Text;
    uint32_t TextOrdinal = UINT32_MAX;
    int64_t Answered = 0;
    std::map<int32_t, int64_t> Numbers;
    std::map<int32_t, TOptionAcc> Options;
    std::map<int32_t, TBlankAcc> Blanks;
  };
  struct TSectionAcc {
    std::string Name;
    uint32_t NameOrdinal = UINT32_MAX;
    int64_t Reached = 0, Drawn = 0, Answered = 0;
    double Rating = 0, Max = 0, Percent = 0;
  };
  // Per attempt: its totals and where its entries begin.
  struct TAttemptAcc {
    uint32_t Ordinal;
    int32_t Rating, Max, Percent, Time;
    uint32_t QuestionsBegin, SectionsBegin;
    uint32_t QuestionCount, SectionCount;
  };
  struct TEntry {
    int32_t Index, Rating;
  };
  struct TSectionEntry {
    int32_t Index, Drawn;
  };
  struct TTestAcc {
    uint32_t FirstOrdinal = UINT32_MAX;
    std::vector<TAttemptAcc> Attempts;
    std::vector<TEntry> Entries;
    std::vector<TSectionEntry> SectionEntries;
    std::map<int32_t, TQuestionAcc> Questions;
    std::map<int32_t, TSectionAcc> Sections;
    std::map<std::string, int64_t> Marks, StopReasons;
  };
  static TTestFigures FinishTest(const std::string& name, TTestAcc& test);

  std::map<std::string, TTestAcc> tests_;
  int64_t files_ = 0;
};

// A question is flagged when its facility is under 10 % or over 90 %, or its
// discrimination under 20 % (negative included).
std::vector<std::string> ReviewFlags(const TQuestionFigures& q);

}  // namespace nimbrel

namespace nimbrel {

// Reads FILES with up to THREADS readers at once (0: one per core), each folding into a
// builder of its own, merged at the end. A file that fails, or whose seal is broken (its
// figures cannot be trusted), adds its message to `errors`, in the order of the files; the
// others go on. The readers' warnings go to `notes` when given.
TAnalysis AnalyseResultsFiles(const std::vector<std::string>& files,
                              const std::optional<std::string>& authorKeyPem,
                              std::vector<std::string>& errors, const TSealKeys& seals = {},
                              std::vector<std::string>* notes = nullptr, unsigned threads = 0);

}  // namespace nimbrel
