/*
 * Moves a run from page to page. Restart and Advance empty the line buffer, let First or Next of
 * the mode fill it, and store the negated result in Finished. The step modes share a section and
 * question position and show one question a page, while the list mode writes the open questions of
 * all sections at once. Ratings must be up to date before Advance, because Next decides by the
 * Complete flags of the current question and section.
 */
#include "engine/OutManagers.h"

#include <stdexcept>

namespace nimbrel {

namespace {

// The level of the section at index; past the last section, the last one's.
int32_t LevelAt(const TSectionList& sections, int32_t index) {
  if (sections.Count() == 0) return rlGood;
  // MoveToNextSection leaves the index equal to Count at the end of a run: with 3 sections, index
  // 3 is read as 2.
  if (index >= sections.Count()) index = sections.Count() - 1;
  if (index < 0) index = 0;
  return sections.Items(index)->Level;
}

}  // namespace

TOutManager::TOutManager(TMessagesList* messages, int32_t level, TSectionList* sections)
    : Messages(messages), Sections(sections), Level(level) {
  if (!sections) throw std::invalid_argument("Not Assigned SectionsRef");
  if (!messages) throw std::invalid_argument("Not Assigned Messages");
}

void TOutManager::Restart() {
  Lines.Clear();
  Finished = !First(Lines);
}

void TOutManager::Advance(bool skip) {
  if (Finished) return;
  Lines.Clear();
  Finished = !Next(Lines, skip);
}

// step modes

int32_t TStepModeOutManager::CurrentLevel() {
  return LevelAt(*Sections, SectionIndex);
}

// Both step modes start at the first question of the first section, which takes the start
// level; false when that section has no selected question.
bool TStepModeOutManager::First(TLineList& lines) {
  SectionIndex = 0;
  QuestionIndex = 0;
  Numbering = 0;
  if (Sections->Count() == 0) return false;
  TSection& first = CurrentSection();
  // SetLevel may redraw the selection, so the count is read only afterwards.
  first.SetLevel(Level);
  // The count guards CurrentQuestion inside Next, which needs a selected question. Going through
  // Next also passes over a first question that is already complete.
  return first.Selected.Count() > 0 && Next(lines, false);
}

// Each section passed takes the level reached in the one left, or the fixed level.
bool TStepModeOutManager::MoveToNextSection() {
  // Read before the index moves; sections passed over because they have no selected question get
  // this same level.
  const int32_t reached = CurrentSection().ResultLevel();
  for (;;) {
    ++SectionIndex;
    if (SectionIndex >= Sections->Count()) return false;
    TSection& s = CurrentSection();
    s.SetLevel(Level == -1 ? reached : Level);
    if (s.Selected.Count() > 0) {
      // The next MoveToNextQuestion raises this to 0 before it looks at a question.
      QuestionIndex = -1;
      return true;
    }
  }
}

// When every question is complete (kinds without answers are complete at once), one full
// round ends on the first one tried, so the page still shows a question and the run goes on.
void TStepModeOutManager::MoveToNextQuestion() {
  const TSection& section = CurrentSection();
  const int32_t count = section.Selected.Count();
  int32_t first = -1;
  for (int32_t tries = 0; tries < count; ++tries) {
    // With 4 questions and index 2, the tries run 3, 0, 1, 2, so a skipped question comes back at
    // once only when no other is open.
    ++QuestionIndex;
    if (QuestionIndex >= count) QuestionIndex = 0;
    if (first < 0) first = QuestionIndex;
    if (!section.Selected.Item(QuestionIndex)->Complete) return;
  }
  QuestionIndex = first;
}

bool TStepModeOutManager::WriteCurrentQuestion(TLineList& lines) {
  TSection& section = CurrentSection();
  TQuestion& question = CurrentQuestion();
  section.WriteHead(lines);
  // Zero means not shown yet; a question that returns after a skip keeps its first number.
  if (question.Number == 0) question.Number = ++Numbering;
  question.WriteForRun(lines);
  section.WriteTail(lines);
  return true;
}

// step

TStepOutManager::TStepOutManager(TMessagesList* messages, int32_t level, TSectionList* sections)
    : TStepModeOutManager(messages, level, sections) {
  // Called here because during the base constructor First and Next would not yet dispatch to this
  // class.
  Restart();
}

bool TStepOutManager::Next(TLineList& lines, bool skip) {
  const bool answered = CurrentQuestion().Complete;
  if (skip || answered) {
    // Only an answered question can lead out of the section; skipping an open one stays inside it.
    if (answered && CurrentSection().Complete && !MoveToNextSection()) return false;
    MoveToNextQuestion();
  }
  return WriteCurrentQuestion(lines);
}

// stepmsg

TStepMsgOutManager::TStepMsgOutManager(TMessagesList* messages, int32_t level,
                                       TSectionList* sections)
    : TStepModeOutManager(messages, level, sections) {
  Restart();
}

bool TStepMsgOutManager::WriteMessageOnce(TLineList& lines, const TTestObject& target,
                                          bool& shown) {
  if (shown) return false;
  const TTestMessage* message = Messages->FindFor(target);
  if (!message) return false;
  shown = true;
  message->WriteMessage(lines);
  return true;
}

bool TStepMsgOutManager::Next(TLineList& lines, bool skip) {
  const bool answered = CurrentQuestion().Complete;
  if (skip || answered) {
    if (answered) {
      // A message page returns without moving the position. The next Advance finds the same
      // question with its flag set and falls through to the section message or the move.
      if (WriteMessageOnce(lines, CurrentQuestion(), QuestionMessageShown)) return true;
      if (CurrentSection().Complete) {
        if (WriteMessageOnce(lines, CurrentSection(), SectionMessageShown)) return true;
        if (!MoveToNextSection()) return false;
        SectionMessageShown = false;
      }
    }
    MoveToNextQuestion();
  }
  QuestionMessageShown = false;
  return WriteCurrentQuestion(lines);
}

// list

TListOutManager::TListOutManager(TMessagesList* messages, int32_t level, TSectionList* sections)
    : TOutManager(messages, level, sections) {
  Restart();
}

int32_t TListOutManager::CurrentLevel() {
  // WriteAllSections gives each section the same level, so the first one speaks for all.
  return LevelAt(*Sections, 0);
}

bool TListOutManager::First(TLineList& lines) {
  Numbering = 0;
  return WriteAllSections(lines);
}

bool TListOutManager::Next(TLineList& lines, bool /*skip*/) {
  return WriteAllSections(lines);
}

bool TListOutManager::WriteAllSections(TLineList& lines) {
  bool any = false;
  for (int32_t i = 0; i < Sections->Count(); ++i) {
    TSection* section = Sections->Items(i);
    // Draws anew only when the level differs, so later pages keep their questions.
    section->SetLevel(Level);
    if (section->Complete || section->Selected.Count() == 0) continue;
    section->WriteHead(lines);
    for (int32_t j = 0; j < section->Selected.Count(); ++j) {
      TQuestion* q = section->Selected.Item(j);
      if (q->Complete) continue;
      if (q->Number == 0) q->Number = ++Numbering;
      q->WriteForRun(lines);
    }
    section->WriteTail(lines);
    any = true;
  }
  return any;
}

}  // namespace nimbrel
