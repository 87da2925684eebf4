/*
 * Builds a test, runs it and writes its pages and report. Start resets the test, creates the
 * output manager of the chosen mode, rates and builds the first page; Answer and Skip then rate,
 * advance the manager and build the next one. Evaluate keeps sums over the sections and exchanges
 * only the shares of those that changed. A run ends by Stop, by the time limit or when the manager
 * has nothing left, and the page then carries the reason instead of questions. Sections and
 * messages refer to questions by position, so insertions shift those numbers.
 */
#include "engine/TestDoc.h"

#include <cstdio>
#include <stdexcept>

#include "util/Errors.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-16\" ?>";

std::string TwoDigits(long long value) {
  // 24 bytes hold the longest 64-bit value, 20 characters with its sign, and the terminating zero.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02lld", value);
  return buf;
}

void WriteDateGroup(TLineList& lines, const std::string& name, const TDateTimeParts& p) {
  lines.Add("<" + name + ">");
  WriteValueElement(lines, "day", TwoDigits(p.Day));
  WriteValueElement(lines, "month", TwoDigits(p.Month));
  WriteValueElement(lines, "year", std::to_string(p.Year));
  lines.Add("</" + name + ">");
}

void WriteTimeGroup(TLineList& lines, const std::string& name, long long hour, long long minute,
                    long long second) {
  lines.Add("<" + name + ">");
  WriteValueElement(lines, "hour", TwoDigits(hour));
  WriteValueElement(lines, "min", TwoDigits(minute));
  WriteValueElement(lines, "sec", TwoDigits(second));
  lines.Add("</" + name + ">");
}

// A duration of 24 hours or more shows the hours beyond whole days only.
void WriteDuration(TLineList& lines, const std::string& name, int32_t seconds) {
  // 90061 seconds are 25 h 1 min 1 s and are written as 01, 01, 01.
  const long long s = seconds;
  WriteTimeGroup(lines, name, s / 3600 % 24, s / 60 % 60, s % 60);
}

// Raises every stored position at or after position by one.
void RaiseFrom(TIntegerList& list, int32_t position) {
  // An insertion at 2 turns the stored positions 1, 2, 4 into 1, 3, 5.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i) >= position) list.SetItem(i, list.Items(i) + 1);
}

void RaiseMessageIds(TMessagesList& messages, TTargetKind kind, int32_t position) {
  for (int32_t i = 0; i < messages.Count(); ++i) {
    TTestMessage* m = messages.Items(i);
    // Questions and sections are numbered separately, so only messages aimed at the inserted kind
    // are shifted.
    if (m->TargetKind == kind) RaiseFrom(m->Ids, position);
  }
}

void CheckInsertPosition(int32_t position, int32_t count) {
  // -1 stands for appending, and a position equal to count is allowed too. The callers check this
  // before they change anything.
  if (position != -1 && (position < 0 || position > count)) throw EListError(position);
}

}  // namespace

void TAnswerBuf::Add(int32_t questionIndex, std::string answerId, std::string value) {
  items_.push_back({questionIndex, std::move(answerId), std::move(value)});
}

const TAnswerRec& TAnswerBuf::Items(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return items_[i];
}

void TTestDoc::Clear() {
  rateAll_ = true;
  // These are plain pointers to the sections destroyed next.
  changed_.clear();
  // Sections go before questions, because their destructors still write to the questions they
  // selected.
  Sections.Clear();
  Questions.Clear();
  MarkProfiles.Clear();
  MarkProfile = nullptr;
  Author.clear();
  Abstract.Clear();
  Messages.Clear();
  Name.clear();
  AnswerBuffer.Clear();
  Running = false;
  StopReason.clear();
}

TQuestion* TTestDoc::AddQuestion(int32_t kind, int32_t position) {
  CheckInsertPosition(position, Questions.Count());
  TQuestionClass create = QuestionManager().FindKind(kind);
  // An unknown kind gives nullptr and leaves the test as it was.
  if (!create) return nullptr;
  std::unique_ptr<TQuestion> owned = create();
  TQuestion* q = owned.get();
  if (position == -1) {
    q->Index = Questions.Count();
    Questions.Add(owned.release());
    return q;
  }
  Questions.Insert(position, owned.release());
  for (int32_t i = position; i < Questions.Count(); ++i)
    Questions.Item(i)->Index = i;
  // The selection lists hold positions, so entries from the insertion point on move up to keep
  // naming the same questions. The new question itself is put in no list.
  for (int32_t i = 0; i < Sections.Count(); ++i) {
    TSection* s = Sections.Items(i);
    RaiseFrom(s->Allout, position);
    RaiseFrom(s->Badout, position);
    RaiseFrom(s->Midlout, position);
    RaiseFrom(s->Goodout, position);
  }
  RaiseMessageIds(Messages, tkQuestion, position);
  return q;
}

TSection* TTestDoc::AddSection(int32_t position) {
  CheckInsertPosition(position, Sections.Count());
  auto owned = std::make_unique<TSection>(&Questions);
  TSection* s = owned.get();
  // The new section has no share in the sums yet, so the next update must rate all sections.
  rateAll_ = true;
  changed_.clear();
  if (position == -1) {
    s->Index = Sections.Add(std::move(owned));
    return s;
  }
  Sections.Insert(position, std::move(owned));
  for (int32_t i = position; i < Sections.Count(); ++i)
    Sections.Items(i)->Index = i;
  RaiseMessageIds(Messages, tkSection, position);
  return s;
}

TTestMessage* TTestDoc::AddMessage(int32_t position) {
  CheckInsertPosition(position, Messages.Count());
  auto owned = std::make_unique<TTestMessage>(this);
  TTestMessage* m = owned.get();
  if (position == -1)
    Messages.Add(std::move(owned));
  else
    Messages.Insert(position, std::move(owned));
  return m;
}

int32_t TTestDoc::Prepare() {
  rateAll_ = true;
  changed_.clear();
  // A test without sections gets one that lists all questions, as the output managers reach
  // questions only through sections. It stays in the test afterwards.
  if (Sections.Count() == 0) {
    TSection* s = AddSection(-1);
    for (int32_t i = 0; i < Questions.Count(); ++i)
      s->Allout.Add(i);
  }
  // Must come before the sections are reset: their draw passes over questions still marked Drawn
  // and sums the questions' MaxRating.
  for (int32_t i = 0; i < Questions.Count(); ++i) {
    TQuestion* q = Questions.Item(i);
    q->Reset();
    q->Number = 0;
    q->Drawn = false;
    q->Container = nullptr;
    q->ChangePending = false;
  }
  MarkProfile = MarkProfiles.Count() > 0 ? MarkProfiles.Items(0) : nullptr;
  int64_t max = 0;
  for (int32_t i = 0; i < Sections.Count(); ++i) {
    TSection* s = Sections.Items(i);
    s->Reset();
    s->MarkProfile = MarkProfile;
    max += s->MaxRating;
  }
  AnsweredQuestions = 0;
  AnsweredSections = 0;
  Running = true;
  StopReason.clear();
  AnswerBuffer.Clear();
  Started = true;
  Elapsed = 0;
  // Equal to the limit, so with a limit of zero or less the countdown tests for TimeLeft above 0
  // never pass.
  TimeLeft = TimeLimit;
  for (int32_t i = 0; i < Questions.Count(); ++i)
    Questions.Item(i)->ShowRightAnswers = ShowRightAnswers;
  return ClampRating(max);
}

void TTestDoc::MemberChanged(TTestObject& section) {
  // RateAllSections makes this test the Container of its sections, so the reporting object is a
  // TSection and the cast holds.
  if (!rateAll_) changed_.push_back(static_cast<TSection*>(&section));
}

void TTestDoc::Unsum(const TSection& s) {
  // Uses the values recorded by Sum and not the current ones, which may have changed since.
  sum_ -= s.SummedRating;
  answered_ -= s.SummedAnswered;
  answeredSections_ -= s.SummedComplete ? 1 : 0;
  for (int32_t l = 0; l < 3; ++l)
    counts_[l] -= s.SummedCounts[l];
}

void TTestDoc::Sum(TSection& s) {
  s.ChangePending = false;
  s.Update();
  // Kept on the section so that Unsum can later take out exactly what is added below.
  s.SummedRating = s.Rating;
  s.SummedAnswered = s.AnsweredCount;
  s.SummedComplete = s.Complete;
  for (int32_t l = 0; l < 3; ++l)
    s.SummedCounts[l] = s.CountFor(l);
  sum_ += s.SummedRating;
  answered_ += s.SummedAnswered;
  answeredSections_ += s.SummedComplete ? 1 : 0;
  for (int32_t l = 0; l < 3; ++l)
    counts_[l] += s.SummedCounts[l];
}

void TTestDoc::RateAllSections() {
  sum_ = 0;
  answered_ = 0;
  answeredSections_ = 0;
  for (int64_t& c : counts_)
    c = 0;
  for (int32_t i = 0; i < Sections.Count(); ++i) {
    TSection* s = Sections.Items(i);
    // From here on the section's changes are meant for this test; Evaluate passes over listed
    // sections that have another container.
    s->Container = this;
    Sum(*s);
  }
  rateAll_ = false;
}

void TTestDoc::Evaluate(int32_t& rating, bool& complete) {
  if (rateAll_) {
    RateAllSections();
  } else {
    for (TSection* s : changed_) {
      if (s->Container != this) continue;
      // Must precede Sum, which overwrites the recorded share. With a total of 20, a section going
      // from 5 to 8 gives 20 - 5 + 8 = 23.
      Unsum(*s);
      Sum(*s);
    }
  }
  changed_.clear();
  // Before the first Start there is no manager, and the good level is assumed. In the step modes
  // the current section's level sets the count for all sections.
  const int32_t level = OutManager ? OutManager->CurrentLevel() : rlGood;
  int64_t count = 0;
  if (level >= 0 && level < 3) {
    count = counts_[level];
  } else {
    // Levels outside 0 to 2 have no running count; CountFor then gives the common part alone.
    for (int32_t i = 0; i < Sections.Count(); ++i)
      count += Sections.Items(i)->CountFor(level);
  }
  AnsweredQuestions = answered_;
  AnsweredSections = answeredSections_;
  QuestionCount = static_cast<int32_t>(count);
  rating = ClampRating(sum_);
  complete = AnsweredSections == Sections.Count();
}

void TTestDoc::WriteDetails(TLineList& lines) {
  const TDateTimeParts begin = DecodeDateTime(BeginTime);
  lines.Add("<begin>");
  WriteDateGroup(lines, "date", begin);
  WriteTimeGroup(lines, "time", begin.Hour, begin.Minute, begin.Second);
  lines.Add("</begin>");
  lines.Add("<sections>");
  WriteValueElement(lines, "count", Sections.Count());
  WriteValueElement(lines, "answered", AnsweredSections);
  lines.Add("</sections>");
  lines.Add("<questions>");
  WriteValueElement(lines, "count", QuestionCount);
  WriteValueElement(lines, "answered", AnsweredQuestions);
  lines.Add("</questions>");
  WriteTimeGroups(lines);
}

void TTestDoc::WriteTimeGroups(TLineList& lines) const {
  lines.Add("<test-time>");
  // The total and the time left appear only with a limit; the time passed is always written.
  if (TimeLimit > 0) WriteDuration(lines, "total", TimeLimit);
  WriteDuration(lines, "pass", Elapsed);
  if (TimeLimit > 0) WriteDuration(lines, "left", TimeLeft);
  lines.Add("</test-time>");
}

void TTestDoc::Start(int32_t mode, int32_t level, std::optional<TDateTime> beginTime) {
  // Checked before the reset, so an unknown mode leaves the present run untouched.
  if (mode != rmStep && mode != rmList && mode != rmStepMsg)
    throw std::invalid_argument("Unknown run mode " + std::to_string(mode) +
                                " (expected 0 step, 1 list or 2 stepmsg)");
  // Has to come before the manager is created, whose constructor already writes the first page
  // from the drawn questions.
  Reset();
  OutManager.reset();
  switch (mode) {
    case rmStep:
      OutManager = std::make_unique<TStepOutManager>(&Messages, level, &Sections);
      break;
    case rmList:
      OutManager = std::make_unique<TListOutManager>(&Messages, level, &Sections);
      break;
    default:
      OutManager = std::make_unique<TStepMsgOutManager>(&Messages, level, &Sections);
      break;
  }
  BeginTime = beginTime ? *beginTime : Now();
  // Follows the creation of the manager, because Evaluate asks it for the level to count questions
  // with.
  Update();
  BuildOutput();
}

void TTestDoc::BufferAnswer(const std::string& questionIndex, const std::string& answerId,
                            const std::string& value) {
  // Only the number is converted here; Answer checks its range before applying it.
  AnswerBuffer.Add(StrToInt(questionIndex), answerId, value);
}

void TTestDoc::Answer() {
  if (!Running) {
    AnswerBuffer.Clear();
    return;
  }
  // Check every record first: a bad one applies nothing and must not stay buffered.
  for (int32_t i = 0; i < AnswerBuffer.Count(); ++i) {
    const int32_t index = AnswerBuffer.Items(i).QuestionIndex;
    if (index < 0 || index >= Questions.Count()) {
      AnswerBuffer.Clear();
      throw EListError(index);
    }
  }
  for (int32_t i = 0; i < AnswerBuffer.Count(); ++i) {
    const TAnswerRec& rec = AnswerBuffer.Items(i);
    // Records are applied in the order they were buffered.
    Questions.Item(rec.QuestionIndex)->SetAnswerInput(rec.AnswerId, rec.Value);
  }
  AnswerBuffer.Clear();
  // The manager moves on by the Complete flags, so the new input must be rated before Advance.
  Update();
  OutManager->Advance(false);
  BuildOutput();
}

void TTestDoc::Skip() {
  // Skipping discards buffered answers, even when the run is over.
  AnswerBuffer.Clear();
  if (!Running) return;
  Update();
  // True lets the manager leave a question that is still open.
  OutManager->Advance(true);
  BuildOutput();
}

void TTestDoc::Tick() {
  if (!Started || !Running) return;
  // Each call counts one second: with a limit of 60, the 60th call brings TimeLeft to 0 and stops
  // the run.
  ++Elapsed;
  if (TimeLimit != 0 && TimeLeft > 0) {
    TimeLeft = TimeLimit - Elapsed;
    if (TimeLeft <= 0) {
      TimeLeft = 0;
      Stop("time-out");
    }
  }
}

void TTestDoc::ElapseTo(int32_t elapsed) {
  // The clock never goes back; an equal or smaller value is ignored.
  if (!Started || !Running || elapsed <= Elapsed) return;
  if (TimeLimit != 0 && TimeLeft > 0 && elapsed >= TimeLimit) {
    // A jump past the limit is cut to it: 75 with a limit of 60 records 60. Both times are set
    // before Stop, which writes them into the page.
    Elapsed = TimeLimit;
    TimeLeft = 0;
    Stop("time-out");
    return;
  }
  Elapsed = elapsed;
  if (TimeLimit != 0 && TimeLeft > 0) TimeLeft = TimeLimit - Elapsed;
}

void TTestDoc::Stop(const std::string& reason) {
  // A second stop is ignored, so the first reason is kept.
  if (!Running) return;
  // Cleared before the page is built, so BuildOutput writes the reason and not the manager's
  // lines.
  Running = false;
  StopReason = reason;
  Update();
  BuildOutput();
}

void TTestDoc::BuildOutput() {
  Output.Clear();
  Output.Add(kXmlDeclaration);
  Output.Add("<test-out mode=\"" + OutManager->ModeName() + "\">");
  WriteSummary(Output);
  // The manager only reports that nothing is left; the run itself ends here, after the summary has
  // been written.
  if (Running && OutManager->Finished) {
    Running = false;
    StopReason = "test-end";
  }
  if (Running) {
    Output.AddStrings(OutManager->Lines);
  } else {
    Output.Add("<test-stop>");
    // An empty reason has no element to name; "</>" would make the page unreadable.
    if (!StopReason.empty()) Output.Add("<" + StopReason + "/>");
    Output.Add("</test-stop>");
  }
  Output.Add("</test-out>");
}

void TTestDoc::BuildReport() {
  if (!Started) return;
  // Copied again because the setting may have changed since Prepare.
  for (int32_t i = 0; i < Questions.Count(); ++i)
    Questions.Item(i)->ShowRightAnswers = ShowRightAnswers;
  Output.Clear();
  Output.Add(kXmlDeclaration);
  Output.Add("<test-out mode=\"report\">");
  Output.Add("<test-stop-reason>");
  // Here the reason is escaped text, while BuildOutput uses it as an element name.
  Output.Add(EscapeXml(StopReason));
  Output.Add("</test-stop-reason>");
  WriteSummary(Output);
  for (int32_t i = 0; i < Sections.Count(); ++i) {
    TSection* s = Sections.Items(i);
    // Sections without an answered question are left out, and so are open questions in the others.
    if (s->AnsweredCount <= 0) continue;
    s->WriteHead(Output);
    for (int32_t j = 0; j < s->Selected.Count(); ++j) {
      TQuestion* q = s->Selected.Item(j);
      if (q->Complete) q->WriteForReport(Output);
    }
    s->WriteTail(Output);
  }
  Output.Add("</test-out>");
}

}  // namespace nimbrel
