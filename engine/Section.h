#pragma once
// Sections: each names questions of the test in four selection lists and draws
// from them the questions it shows in a run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "questions/Question.h"
#include "util/IntegerList.h"
#include "util/LineList.h"
#include "util/OwningList.h"
#include "util/TestObject.h"

namespace nimbrel {

class TSection : public TTestObject, public TChangeListener {
 public:
  // Fails with "Not Assigned Questions" without a question list.
  explicit TSection(TQuestionList* testQuestions);
  ~TSection() override;

  TIntegerList Allout;
  TIntegerList Badout;
  TIntegerList Midlout;
  TIntegerList Goodout;
  int32_t AnsweredCount = 0;
  TQuestionList Selected{false};  // the allout part, then the part of the current level
  int32_t AlloutCount = 0;        // zero or less: all
  int32_t MidloutCount = 0;
  int32_t BadoutCount = 0;
  int32_t GoodoutCount = 0;
  int32_t AlloutTaken = 0;
  int32_t MidloutTaken = 0;
  int32_t BadoutTaken = 0;
  int32_t GoodoutTaken = 0;
  int32_t Level = rlGood;
  TQuestionList* TestQuestions;  // not owned
  bool AlloutRandom = true;
  bool MidloutRandom = true;
  bool GoodoutRandom = true;
  bool BadoutRandom = true;
  std::string Name;

  void Evaluate(int32_t& rating, bool& complete) override;
  int32_t Prepare() override;
  void WriteDetails(TLineList& lines) override;

  // Draws the questions of indexes not drawn yet into destination (in random order when
  // random); keeps at most taken of them, lowering taken when fewer were found.
  void Select(const TIntegerList& indexes, TQuestionList& destination, bool random, int32_t& taken);
  // Replaces the level part of Selected by a draw for Level.
  void ApplyLevel();
  // -1 stands for good; redraws the level part when the level changes.
  void SetLevel(int32_t level);
  // Questions the section shows at a level: the allout part plus that level's part.
  int32_t CountFor(int32_t level) const;
  void WriteHead(TLineList& lines);
  void WriteTail(TLineList& lines);
  // A selected question's input changed: only it is rated anew at the next update.
  void MemberChanged(TTestObject& question) override;

  // What the test summed of the section when it last rated it.
  int32_t SummedAnswered = 0;
  int32_t SummedCounts[3] = {0, 0, 0};  // CountFor each result level

 private:
  // Selected changed: the next update rates every selected question.
  void SelectionChanged();
  void ReleaseSelected(int32_t from);

  bool rateAll_ = true;
  std::vector<TTestObject*> changed_;
  int64_t sum_ = 0;
  int32_t answered_ = 0;
};

class TSectionList : public TOwningList<TSection> {
 public:
  // A decimal text n gives n - 1 when 1 <= n <= Count, else -1; otherwise the first exact Id.
  int32_t FindById(const std::string& text) const { return FindByNumberOrId(text); }
};

}  // namespace nimbrel
