#pragma once
// The test held in memory and the controller of one run of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Messages.h"
#include "engine/OutManagers.h"
#include "engine/Section.h"
#include "questions/Question.h"
#include "util/Clock.h"
#include "util/LineList.h"
#include "util/MarkProfile.h"
#include "util/TestObject.h"

namespace nimbrel {

struct TAnswerRec {
  int32_t QuestionIndex = 0;  // position in the test's Questions
  std::string AnswerId;       // the answer's number within the question, as the page sent it
  std::string Value;
};

class TAnswerBuf {
 public:
  void Add(int32_t questionIndex, std::string answerId, std::string value);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the buffer fails with EListError.
  const TAnswerRec& Items(int32_t i) const;

 private:
  std::vector<TAnswerRec> items_;
};

// Run mode codes of Start.
enum TRunMode : uint8_t { rmStep = 0, rmList = 1, rmStepMsg = 2 };

class TTestDoc : public TTestObject, public TChangeListener {
 public:
  // Declared first so that the questions outlive everything that refers to them.
  TQuestionList Questions;  // owns its questions
  TSectionList Sections;
  TMessagesList Messages;
  int32_t AnsweredQuestions = 0;
  int32_t AnsweredSections = 0;
  std::string Name;
  std::string Author;
  TLineList Abstract;
  TLineList Output;  // the current run-state or report document
  TAnswerBuf AnswerBuffer;
  bool Started = false;
  std::unique_ptr<TOutManager> OutManager;
  int32_t QuestionCount = 0;
  std::string StopReason;  // "test-end", "time-out" or empty
  int32_t TimeLimit = 0;   // seconds; zero or less: no limit
  int32_t Elapsed = 0;
  int32_t TimeLeft = 0;
  TMarkProfileList MarkProfiles;  // only the first one is used
  TDateTime BeginTime = 0;
  bool Running = false;
  bool ShowRightAnswers = false;

  void Evaluate(int32_t& rating, bool& complete) override;
  int32_t Prepare() override;
  void WriteDetails(TLineList& lines) override;

  // Empties the test; the run's manager, times and flags are left alone.
  void Clear();
  // A question of the kind code through QuestionManager(), or nullptr (nothing added) for an
  // unknown code. Position -1 appends; another position inserts and raises stored references.
  TQuestion* AddQuestion(int32_t kind, int32_t position);
  TSection* AddSection(int32_t position);
  TTestMessage* AddMessage(int32_t position);

  // Prepares a fresh run in mode 0 "step", 1 "list" or 2 "stepmsg" at the rating level
  // (-1 automatic, or 0, 1, 2 fixed); another mode fails and changes nothing. The begin
  // time is now unless given (a run rebuilt from its journal keeps its own).
  void Start(int32_t mode, int32_t level, std::optional<TDateTime> beginTime = std::nullopt);
  // Buffers one answer field of a page; a question index that is not a decimal integer
  // fails with EConvertError and buffers nothing.
  void BufferAnswer(const std::string& questionIndex, const std::string& answerId,
                    const std::string& value);
  // Applies the buffered answers and moves on. A buffered question index outside the test
  // fails with EListError, applies nothing and still empties the buffer.
  void Answer();
  void Skip();
  // One second of the run; stops it with "time-out" when the limit is reached.
  void Tick();
  // The run's time catches up to ELAPSED seconds (a late or missed tick, a suspended
  // process): reaching the limit stops the run with "time-out" and the limit as time used.
  // Time never goes back.
  void ElapseTo(int32_t elapsed);
  void Stop(const std::string& reason);
  // The report document; before the first run Output stays as it is.
  void BuildReport();
  // A section's rating inputs changed: only it is summed anew at the next update.
  void MemberChanged(TTestObject& section) override;

 private:
  void BuildOutput();
  void RateAllSections();
  void Unsum(const TSection& s);
  void Sum(TSection& s);

  // The sums of the sections, kept up to date section by section.
  bool rateAll_ = true;
  std::vector<TSection*> changed_;
  int64_t sum_ = 0;
  int32_t answered_ = 0;
  int32_t answeredSections_ = 0;
  int64_t counts_[3] = {0, 0, 0};
  void WriteTimeGroups(TLineList& lines) const;
};

}  // namespace nimbrel
