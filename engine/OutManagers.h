#pragma once
// Run modes: an output manager keeps the position in a run, writes the lines of
// the current page and tells when nothing is left to show.
#include <cstdint>
#include <string>

#include "engine/Messages.h"
#include "engine/Section.h"
#include "util/LineList.h"

namespace nimbrel {

class TOutManager {
 public:
  virtual ~TOutManager() = default;
  TOutManager(const TOutManager&) = delete;
  TOutManager& operator=(const TOutManager&) = delete;

  bool Finished = true;
  TLineList Lines;
  TMessagesList* Messages;  // not owned
  TSectionList* Sections;   // not owned
  int32_t Level;            // -1 automatic, or a fixed result level

  // The result level the test counts the questions of the run with.
  virtual int32_t CurrentLevel() = 0;
  // Starts at the beginning and writes the first page; false when there is nothing to show.
  virtual bool First(TLineList& lines) = 0;
  // Moves on and writes the next page; false when nothing is left to show.
  virtual bool Next(TLineList& lines, bool skip) = 0;
  // The mode written in test-out: "step", "list" or "stepmsg".
  virtual std::string ModeName() const = 0;

  void Restart();
  void Advance(bool skip);

 protected:
  // Fails with "Not Assigned SectionsRef" or "Not Assigned Messages". Derived classes
  // call Restart once their own fields are set.
  TOutManager(TMessagesList* messages, int32_t level, TSectionList* sections);
};

// What the two step modes share: the position in the run, the level of the section
// reached, the start at the first section and the moves to the next question.
class TStepModeOutManager : public TOutManager {
 public:
  int32_t SectionIndex = 0;
  int32_t QuestionIndex = 0;
  int32_t Numbering = 0;

  int32_t CurrentLevel() override;
  bool First(TLineList& lines) override;

 protected:
  using TOutManager::TOutManager;

  TSection& CurrentSection() { return *Sections->Items(SectionIndex); }
  TQuestion& CurrentQuestion() { return *CurrentSection().Selected.Item(QuestionIndex); }
  // Past the current (complete) section to the next one with selected questions, before
  // its first question; false past the last section.
  bool MoveToNextSection();
  // The next question of the current section that is not complete, wrapping to the start.
  void MoveToNextQuestion();
  // Writes the current section with the current question, numbering the question when
  // first shown; true.
  bool WriteCurrentQuestion(TLineList& lines);
};

class TStepOutManager : public TStepModeOutManager {
 public:
  TStepOutManager(TMessagesList* messages, int32_t level, TSectionList* sections);

  bool Next(TLineList& lines, bool skip) override;
  std::string ModeName() const override { return "step"; }
};

class TStepMsgOutManager : public TStepModeOutManager {
 public:
  TStepMsgOutManager(TMessagesList* messages, int32_t level, TSectionList* sections);

  bool SectionMessageShown = false;
  bool QuestionMessageShown = false;

  bool Next(TLineList& lines, bool skip) override;
  std::string ModeName() const override { return "stepmsg"; }

 private:
  // Writes the message that fits the target unless one was shown already; true when written.
  bool WriteMessageOnce(TLineList& lines, const TTestObject& target, bool& shown);
};

class TListOutManager : public TOutManager {
 public:
  TListOutManager(TMessagesList* messages, int32_t level, TSectionList* sections);

  int32_t Numbering = 0;

  int32_t CurrentLevel() override;
  bool First(TLineList& lines) override;
  bool Next(TLineList& lines, bool skip) override;
  std::string ModeName() const override { return "list"; }

 private:
  bool WriteAllSections(TLineList& lines);
};

}  // namespace nimbrel
