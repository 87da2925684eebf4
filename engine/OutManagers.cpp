#include "engine/OutManagers.h"

#include <stdexcept>

namespace nimbrel {

namespace {

// The level of the section at index; past the last section, the last one's.
int32_t LevelAt(const TSectionList& sections, int32_t index) {
  if (sections.Count() == 0) return rlGood;
  if (index >= sections.Count()) index = sections.Count() - 1;
  if (index < 0) index = 0;
  return sections.Items(index)->Level;
}

// Moves past the current (complete) section to the next one with selected questions,
// handing each section passed the level; false past the last section.
bool MoveToNextSection(TSectionList& sections, int32_t level, int32_t& sectionIndex) {
  const int32_t reached = sections.Items(sectionIndex)->ResultLevel();
  for (;;) {
    ++sectionIndex;
    if (sectionIndex >= sections.Count()) return false;
    TSection* s = sections.Items(sectionIndex);
    s->SetLevel(level == -1 ? reached : level);
    if (s->Selected.Count() > 0) return true;
  }
}

// The next question of the section that is not complete, wrapping to the start. When
// every one is complete (kinds without answers are complete at once), one full round ends
// on the first one tried, so the page still shows a question and the run goes on.
void MoveToNextQuestion(TSection& section, int32_t& questionIndex) {
  const int32_t count = section.Selected.Count();
  int32_t first = -1;
  for (int32_t tries = 0; tries < count; ++tries) {
    ++questionIndex;
    if (questionIndex >= count) questionIndex = 0;
    if (first < 0) first = questionIndex;
    if (!section.Selected.Item(questionIndex)->Complete) return;
  }
  questionIndex = first;
}

// Both step modes start at the first question of the first section, which takes the start
// level; false when that section has no selected question.
bool StartAtFirstSection(TSectionList& sections, int32_t level, int32_t& sectionIndex,
                         int32_t& questionIndex, int32_t& numbering) {
  sectionIndex = 0;
  questionIndex = 0;
  numbering = 0;
  if (sections.Count() == 0) return false;
  TSection* first = sections.Items(0);
  first->SetLevel(level);
  return first->Selected.Count() > 0;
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

void TOutManager::WriteQuestionPage(TLineList& lines, TSection& section, TQuestion& question,
                                    int32_t& numbering) {
  section.WriteHead(lines);
  if (question.Number == 0) question.Number = ++numbering;
  question.WriteForRun(lines);
  section.WriteTail(lines);
}

// step

TStepOutManager::TStepOutManager(TMessagesList* messages, int32_t level, TSectionList* sections)
    : TOutManager(messages, level, sections) {
  Restart();
}

int32_t TStepOutManager::CurrentLevel() {
  return LevelAt(*Sections, SectionIndex);
}

bool TStepOutManager::First(TLineList& lines) {
  return StartAtFirstSection(*Sections, Level, SectionIndex, QuestionIndex, Numbering) &&
         Next(lines, false);
}

bool TStepOutManager::Next(TLineList& lines, bool skip) {
  TSection* section = Sections->Items(SectionIndex);
  const bool answered = section->Selected.Item(QuestionIndex)->Complete;
  if (skip || answered) {
    if (answered && section->Complete) {
      if (!MoveToNextSection(*Sections, Level, SectionIndex)) return false;
      QuestionIndex = -1;
      section = Sections->Items(SectionIndex);
    }
    MoveToNextQuestion(*section, QuestionIndex);
  }
  WriteQuestionPage(lines, *section, *section->Selected.Item(QuestionIndex), Numbering);
  return true;
}

// stepmsg

TStepMsgOutManager::TStepMsgOutManager(TMessagesList* messages, int32_t level,
                                       TSectionList* sections)
    : TOutManager(messages, level, sections) {
  Restart();
}

int32_t TStepMsgOutManager::CurrentLevel() {
  return LevelAt(*Sections, SectionIndex);
}

bool TStepMsgOutManager::First(TLineList& lines) {
  return StartAtFirstSection(*Sections, Level, SectionIndex, QuestionIndex, Numbering) &&
         Next(lines, false);
}

bool TStepMsgOutManager::Next(TLineList& lines, bool skip) {
  TSection* section = Sections->Items(SectionIndex);
  TQuestion* question = section->Selected.Item(QuestionIndex);
  const bool answered = question->Complete;
  if (skip || answered) {
    if (answered) {
      if (!QuestionMessageShown) {
        if (const TTestMessage* m = Messages->FindFor(*question)) {
          QuestionMessageShown = true;
          m->WriteMessage(lines);
          return true;
        }
      }
      if (section->Complete) {
        if (!SectionMessageShown) {
          if (const TTestMessage* m = Messages->FindFor(*section)) {
            SectionMessageShown = true;
            m->WriteMessage(lines);
            return true;
          }
        }
        if (!MoveToNextSection(*Sections, Level, SectionIndex)) return false;
        SectionMessageShown = false;
        QuestionIndex = -1;
        section = Sections->Items(SectionIndex);
      }
    }
    MoveToNextQuestion(*section, QuestionIndex);
  }
  QuestionMessageShown = false;
  WriteQuestionPage(lines, *section, *section->Selected.Item(QuestionIndex), Numbering);
  return true;
}

// list

TListOutManager::TListOutManager(TMessagesList* messages, int32_t level, TSectionList* sections)
    : TOutManager(messages, level, sections) {
  Restart();
}

int32_t TListOutManager::CurrentLevel() {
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
