// The ratings an answer changes are kept up to date question by question; after every step
// of random runs over all five kinds they must equal a rating of everything from scratch.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/TestDoc.h"
#include "util/Clock.h"
#include "util/LocaleInfo.h"
#include "util/Random.h"

namespace nimbrel {
namespace {

struct TSums {
  int64_t rating = 0;
  int32_t answered = 0;
};

// Rates the section's selected questions anew without touching any stored figure.
TSums RateFromScratch(const TSection& s) {
  TSums sums;
  for (int32_t i = 0; i < s.Selected.Count(); ++i) {
    int32_t rating = 0;
    bool complete = false;
    s.Selected.Item(i)->Evaluate(rating, complete);
    if (complete) {
      sums.rating += rating;
      ++sums.answered;
    }
  }
  return sums;
}

void ExpectRatedAsFromScratch(TTestDoc& doc, const std::string& where) {
  SCOPED_TRACE(where);
  int64_t sum = 0;
  int32_t answered = 0, complete = 0, count = 0;
  const int32_t level = doc.OutManager->CurrentLevel();
  for (int32_t i = 0; i < doc.Sections.Count(); ++i) {
    const TSection& s = *doc.Sections.Items(i);
    const TSums fresh = RateFromScratch(s);
    ASSERT_EQ(s.Rating, ClampRating(fresh.rating)) << "section " << i;
    ASSERT_EQ(s.AnsweredCount, fresh.answered) << "section " << i;
    ASSERT_EQ(s.Complete, fresh.answered == s.Selected.Count()) << "section " << i;
    ASSERT_EQ(s.InPercent, CalcPercent(s.Rating, s.MaxRating)) << "section " << i;
    for (int32_t j = 0; j < s.Selected.Count(); ++j) {
      TQuestion& q = *s.Selected.Item(j);
      int32_t rating = 0;
      bool done = false;
      q.Evaluate(rating, done);
      ASSERT_EQ(q.Complete, done) << "question " << q.Index;
      ASSERT_EQ(q.Rating, rating) << "question " << q.Index;
    }
    sum += ClampRating(fresh.rating);
    answered += fresh.answered;
    complete += s.Complete ? 1 : 0;
    count += s.CountFor(level);
  }
  ASSERT_EQ(doc.Rating, ClampRating(sum));
  ASSERT_EQ(doc.AnsweredQuestions, answered);
  ASSERT_EQ(doc.AnsweredSections, complete);
  ASSERT_EQ(doc.QuestionCount, count);
  ASSERT_EQ(doc.Complete, complete == doc.Sections.Count());
}

class IncrementalRating : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    SetLocaleFormatsOverride(TLocaleFormats{".", "%d.%m.%Y", "%H:%M:%S"});
    SetRandomSource(std::make_unique<TSeededRandom>(GetParam()));
    SetClockForTests([] { return EncodeDateTime({2024, 2, 3, 9, 5, 7}); });
    gen_.seed(GetParam());
  }
  void TearDown() override {
    SetLocaleFormatsOverride(std::nullopt);
    SetRandomSource(nullptr);
    SetClockForTests({});
  }

  int32_t Pick(int32_t below) { return std::uniform_int_distribution<int32_t>(0, below - 1)(gen_); }

  // Questions of every kind with ratings that may be negative or fixed, in sections that
  // draw from all four lists (an index may be listed twice), and messages for stepmsg.
  void Build() {
    const int32_t n = 6 + Pick(30);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t kind = Pick(5);
      TQuestion* q = doc.AddQuestion(kind, -1);
      q->Content.AddText("Q" + std::to_string(i));
      const int32_t answers = 1 + Pick(4);
      for (int32_t a = 0; a < answers; ++a) {
        TAnswer& answer = q->NewAnswer();
        answer.Text = "A" + std::to_string(a);
        answer.Rating = Pick(7) - 2;
        if (kind == 2) answer.SetRight("ab|c*");
        if (kind == 3) answer.SetRight(Pick(2) ? "5" : "1..3");
        if (kind == 4) answer.SetRight("x");
      }
      if (Pick(4) == 0) q->FixedRating = Pick(5);
      q->RandomOrder = Pick(2) == 1;
    }
    const int32_t sections = 1 + Pick(4);
    for (int32_t s = 0; s < sections; ++s) {
      TSection* section = doc.AddSection(-1);
      TIntegerList* lists[] = {&section->Allout, &section->Goodout, &section->Midlout,
                               &section->Badout};
      for (TIntegerList* list : lists)
        for (int32_t k = Pick(5); k > 0; --k)
          list->Add(Pick(n));
      section->AlloutCount = Pick(4);
      section->GoodoutCount = Pick(3);
      section->MidloutCount = Pick(3);
      section->BadoutCount = Pick(3);
      section->AlloutRandom = Pick(2) == 1;
    }
    TTestMessage* m = doc.AddMessage(-1);
    m->TargetKind = tkQuestion;
    m->Text = "q";
    TTestMessage* ms = doc.AddMessage(-1);
    ms->TargetKind = tkSection;
    ms->Text = "s";
  }

  // A field of a shown question: right-looking or wrong values, blanks included.
  void GiveRandomAnswer() {
    const int32_t q = Pick(doc.Questions.Count());
    const int32_t answers = doc.Questions.Item(q)->Answers.Count();
    static const char* const values[] = {"1", "0", "", "ab", "C", "5", "2.5", "x", "abc", " "};
    doc.BufferAnswer(std::to_string(q), std::to_string(Pick(answers + 1)),
                     values[Pick(std::size(values))]);
  }

  std::mt19937 gen_;
  TTestDoc doc;
};

TEST_P(IncrementalRating, EveryStepEqualsARatingFromScratch) {
  Build();
  for (int32_t run = 0; run < 3; ++run) {
    doc.Start(Pick(3), Pick(4) - 1);
    doc.Update();
    ExpectRatedAsFromScratch(doc, "start of run " + std::to_string(run));
    for (int32_t step = 0; step < 60 && doc.Running; ++step) {
      for (int32_t k = Pick(4); k > 0; --k)
        GiveRandomAnswer();
      if (Pick(5) == 0)
        doc.Skip();
      else
        doc.Answer();
      // The figures of the page are those of the update before the move; rate once more so
      // that a section the move redrew counts too.
      doc.Update();
      ExpectRatedAsFromScratch(doc, "run " + std::to_string(run) + " step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, IncrementalRating, ::testing::Range(1u, 41u));

}  // namespace
}  // namespace nimbrel
