/*
 * Exercises a test document through its whole life: building it with the Add methods, starting a
 * run, answering, skipping, ticking, stopping and reporting. BufferAnswer only collects input;
 * Answer applies it, rates and moves on, and the page is left in doc.Output. The checks read both
 * the fields and that page, where each tag and each value has a line of its own. Start has to come
 * before the other run calls, which do nothing without a running test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "EngineFixture.h"
#include "util/Errors.h"
#include "util/MarkProfile.h"

namespace nimbrel::testing {
namespace {

using Lines = std::vector<std::string>;

class TestDocTest : public EngineTest {
 protected:
  // Below 50 percent the default mark "2" holds, from 50 it is "3" and at 100 "5 & more". The
  // ampersand shows whether a mark is escaped on output. The document takes ownership of the
  // profile.
  void AddProfile() {
    auto profile = std::make_unique<TMarkProfile>();
    profile->DefaultMark = "2";
    profile->Elements.Add(50, "3");
    profile->Elements.Add(100, "5 & more");
    doc.MarkProfiles.Add(std::move(profile));
  }
  // Builds the expected lines of one duration; the values are texts because the page pads them to
  // two digits.
  static Lines Duration(const std::string& name, const char* h, const char* m, const char* s) {
    return {"<" + name + ">", "<hour>", h, "</hour>", "<min>",          m,
            "</min>",         "<sec>",  s, "</sec>",  "</" + name + ">"};
  }
  static Lines TestTime(const std::vector<Lines>& groups) {
    Lines out{"<test-time>"};
    for (const Lines& g : groups)
      out.insert(out.end(), g.begin(), g.end());
    out.push_back("</test-time>");
    return out;
  }
};

TEST_F(TestDocTest, RatingSumsOfSectionsAndTheTestAreHeldInRange) {
  // Two of these make 4000000000, beyond the int32_t limit of 2147483647. Each section is held at
  // that limit, and so is the document, whose two held sections would again exceed it. Percentages
  // come from the held figures, hence 100.
  const int32_t big = 2000000000;
  AddQs(4, big);
  AddSec({0, 1});
  AddSec({2, 3});
  doc.Start(rmList, -1);
  for (int32_t i = 0; i < 4; ++i)
    doc.BufferAnswer(std::to_string(i), "0", std::to_string(big));
  doc.Answer();
  for (TTestObject* o :
       {static_cast<TTestObject*>(doc.Sections.Items(0)),
        static_cast<TTestObject*>(doc.Sections.Items(1)), static_cast<TTestObject*>(&doc)}) {
    EXPECT_EQ(o->MaxRating, INT32_MAX);
    EXPECT_EQ(o->Rating, INT32_MAX);
    EXPECT_EQ(o->InPercent, 100);
  }
}

TEST_F(TestDocTest, DefaultSectionHoldsEveryQuestionOnce) {
  AddQs(5);
  // With no section defined, Start adds one that lists all questions in random order.
  doc.Start(rmList, -1);
  ASSERT_EQ(doc.Sections.Count(), 1);
  std::set<int32_t> ids;
  for (int32_t i = 0; i < doc.Sections.Items(0)->Selected.Count(); ++i)
    ids.insert(doc.Sections.Items(0)->Selected.Item(i)->Index);
  EXPECT_EQ(ids, (std::set<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(doc.Sections.Items(0)->AlloutRandom);
  EXPECT_EQ(Element("sections"), (Lines{"<sections>", "<count>", "1", "</count>", "<answered>", "0",
                                        "</answered>", "</sections>"}));
  // The section from the first start is still there and is used again, not joined by a second.
  doc.Start(rmList, -1);
  EXPECT_EQ(doc.Sections.Count(), 1);

  std::set<std::vector<int32_t>> orders;  // the default section shuffles
  // Five questions have 120 orders, so 20 equal draws in a row are practically impossible.
  for (int run = 0; run < 20; ++run) {
    doc.Start(rmList, -1);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < 5; ++i)
      order.push_back(doc.Sections.Items(0)->Selected.Item(i)->Index);
    orders.insert(order);
  }
  EXPECT_GT(orders.size(), 1u);
}

TEST_F(TestDocTest, InsertingRaisesStoredPositions) {
  AddQs(3);
  TSection* s = AddSec({0, 1, 2});
  Fill(s->Badout, {2});
  Fill(s->Midlout, {1});
  Fill(s->Goodout, {0});
  TSection* s2 = AddSec({});
  TTestMessage* mq = doc.AddMessage(-1);
  mq->TargetKind = tkQuestion;
  // Ids are positions of questions or of sections, depending on the target kind, so an insertion
  // may shift only the lists of its own kind.
  Fill(mq->Ids, {0, 1, 2});
  TTestMessage* ms = doc.AddMessage(-1);
  ms->TargetKind = tkSection;
  Fill(ms->Ids, {0, 1});

  // Inserting at 1 raises stored positions from 1 upward: {0, 1, 2} becomes {0, 2, 3}, while 0
  // stays. The ids of the section message do not move.
  TQuestion* inserted = AddQ(1, 1);
  EXPECT_EQ(doc.Questions.Item(1), inserted);
  for (int32_t i = 0; i < doc.Questions.Count(); ++i)
    EXPECT_EQ(doc.Questions.Item(i)->Index, i);
  EXPECT_EQ(s->Allout.Values(), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(s->Badout.Values(), (std::vector<int32_t>{3}));
  EXPECT_EQ(s->Midlout.Values(), (std::vector<int32_t>{2}));
  EXPECT_EQ(s->Goodout.Values(), (std::vector<int32_t>{0}));
  EXPECT_EQ(mq->Ids.Values(), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(ms->Ids.Values(), (std::vector<int32_t>{0, 1}));

  // Now the reverse: the section message goes from {0, 1} to {1, 2} and the question message keeps
  // its ids.
  TSection* first = doc.AddSection(0);
  EXPECT_EQ(doc.Sections.Items(0), first);
  EXPECT_EQ(first->Index, 0);
  EXPECT_EQ(s->Index, 1);
  EXPECT_EQ(s2->Index, 2);
  EXPECT_EQ(ms->Ids.Values(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(mq->Ids.Values(), (std::vector<int32_t>{0, 2, 3}));

  TTestMessage* m0 = doc.AddMessage(0);
  EXPECT_EQ(doc.Messages.Items(0), m0);
  EXPECT_EQ(m0->Test, &doc);

  // An unknown kind yields null and adds nothing.
  EXPECT_EQ(doc.AddQuestion(77, -1), nullptr);
  EXPECT_EQ(doc.Questions.Count(), 4);
  EXPECT_EQ(AddQ()->Index, 4);
  // A position beyond the end throws and must leave the list as it was.
  EXPECT_THROW(doc.AddSection(9), EListError);
  EXPECT_EQ(doc.Sections.Count(), 3);
}

TEST_F(TestDocTest, ClearEmptiesTheTestButNotTheRunSettings) {
  AddQs(2);
  AddSec({0, 1});
  AddProfile();
  doc.AddMessage(-1);
  doc.Name = "T";
  doc.Author = "A";
  doc.Abstract.Add("x");
  doc.TimeLimit = 60;
  doc.Start(rmStep, -1);
  doc.BufferAnswer("0", "0", "1");
  doc.Clear();
  EXPECT_EQ(doc.Questions.Count() + doc.Sections.Count() + doc.Messages.Count() +
                doc.MarkProfiles.Count() + doc.Abstract.Count() + doc.AnswerBuffer.Count(),
            0);
  EXPECT_TRUE(doc.Name.empty() && doc.Author.empty() && doc.StopReason.empty());
  EXPECT_EQ(doc.MarkProfile, nullptr);
  EXPECT_FALSE(doc.Running);
  // Started, the time limit and the manager outlive Clear; only the content and the running state
  // go.
  EXPECT_TRUE(doc.Started);
  EXPECT_EQ(doc.TimeLimit, 60);
  EXPECT_NE(doc.OutManager, nullptr);
  // These calls have no checks of their own: they must simply return on the emptied document.
  doc.Tick();
  doc.Stop("test-end");
  doc.Skip();
  doc.Answer();
}

TEST_F(TestDocTest, SummaryOfTheTest) {
  AddQs(8);
  AddSec({0, 1, 2, 3, 4, 5, 6, 7});
  // 5400 seconds are 01:30:00. The 75 ticks make 00:01:15, which leaves 5325 seconds or 01:28:45.
  doc.TimeLimit = 90 * 60;
  doc.Start(rmList, -1);
  for (int i = 0; i < 75; ++i)
    doc.Tick();
  doc.BufferAnswer("0", "0", "1");
  doc.Answer();
  EXPECT_EQ(Element("begin"),
            (Lines{"<begin>", "<date>",   "<day>",  "03",      "</day>",  "<month>",
                   "02",      "</month>", "<year>", "2024",    "</year>", "</date>",
                   "<time>",  "<hour>",   "09",     "</hour>", "<min>",   "05",
                   "</min>",  "<sec>",    "07",     "</sec>",  "</time>", "</begin>"}));
  EXPECT_EQ(Element("test-time"),
            TestTime({Duration("total", "01", "30", "00"), Duration("pass", "00", "01", "15"),
                      Duration("left", "01", "28", "45")}));
  EXPECT_EQ(Element("questions"), (Lines{"<questions>", "<count>", "8", "</count>", "<answered>",
                                         "1", "</answered>", "</questions>"}));
  // One of eight is 12.5 percent and appears as 12.
  EXPECT_EQ(Element("rating"),
            (Lines{"<rating>", "<max>", "8", "</max>", "<current>", "1", "</current>",
                   "<in-percent>", "12", "</in-percent>", "</rating>"}));
  EXPECT_TRUE(Element("mark").empty());  // no profile, no mark
}

TEST_F(TestDocTest, MarksForTestAndSections) {
  AddQs(2);
  AddSec({0});
  AddSec({1});
  AddProfile();
  doc.Start(rmList, -1);
  EXPECT_EQ(doc.Mark, "2");
  doc.BufferAnswer("0", "0", "1");
  doc.Answer();
  // One of two points is exactly 50 percent, so a bound belongs to its own mark. The first section
  // alone has 1 of 1 and reaches the mark for 100.
  EXPECT_EQ(doc.Mark, "3");
  EXPECT_EQ(doc.Sections.Items(0)->Mark, "5 & more");
  EXPECT_EQ(Element("mark"), (Lines{"<mark>", "3", "</mark>"}));
  doc.BuildReport();
  EXPECT_TRUE(Has("5 &amp; more"));
}

TEST_F(TestDocTest, SecondRunStartsFromAFirstRunsPage) {
  AddQs(2);
  AddSec({0})->Name = "A";
  AddSec({1});
  AddProfile();
  for (int32_t mode : {rmStep, rmList, rmStepMsg}) {
    doc.Start(mode, -1);
    // The page includes the begin time, so the comparison needs a clock that gives both starts the
    // same time. One question per section leaves nothing to shuffle.
    const std::string first = doc.Output.Text();
    AnswerQ(0, 1);
    AnswerQ(1, 1);
    ASSERT_EQ(doc.InPercent, 100) << mode;
    doc.Start(mode, -1);
    // Nothing of the finished run's percentages or marks shows on the new first page.
    EXPECT_EQ(doc.Output.Text(), first) << mode;
  }
}

TEST_F(TestDocTest, TimeLimits) {
  AddQs(1);
  struct Case {
    int32_t limit;
    int ticks;  // ticks until the time-out; 0: never
  } cases[] = {{60, 60}, {120, 120}, {0, 0}, {-60, 0}};
  // With a limit of 60 the run survives ticks 1 to 59 and ends on the 60th. Limits of 0 and below
  // mean no limit, tried here with 200 ticks.
  for (const Case& c : cases) {
    doc.TimeLimit = c.limit;
    doc.Start(rmStep, -1);
    const int total = c.ticks ? c.ticks : 200;
    for (int t = 1; t <= total; ++t) {
      const std::string before = doc.Output.Text();
      doc.Tick();
      if (t < c.ticks || !c.ticks) {
        ASSERT_TRUE(doc.Running) << c.limit << " tick " << t;
        ASSERT_EQ(doc.Output.Text(), before);  // the page is not rebuilt by a tick
      }
    }
    // This also shows that Start resets the count: without it the second case would read 180
    // instead of 120.
    EXPECT_EQ(doc.Elapsed, total);
    if (!c.ticks) {
      EXPECT_TRUE(doc.Running);
      continue;
    }
    EXPECT_TRUE(StoppedWith("time-out")) << c.limit;
    EXPECT_EQ(doc.TimeLeft, 0);
    doc.Tick();  // a stopped run counts no more
    EXPECT_EQ(doc.Elapsed, total);
  }
  doc.TimeLimit = 60;
  doc.Start(rmStep, -1);
  for (int t = 0; t < 60; ++t)
    doc.Tick();
  EXPECT_EQ(Element("test-time"),
            TestTime({Duration("total", "00", "01", "00"), Duration("pass", "00", "01", "00"),
                      Duration("left", "00", "00", "00")}));
  doc.TimeLimit = 0;
  doc.Start(rmStep, -1);
  doc.Stop("test-end");
  // Without a limit there is no total and nothing left to report, so only the passed time is
  // written.
  EXPECT_EQ(Element("test-time"), TestTime({Duration("pass", "00", "00", "00")}));
}

TEST_F(TestDocTest, DurationsShowHoursBeyondWholeDays) {
  AddQs(1);
  // Whole days are dropped from the hours: 90061 seconds less 86400 are 3661, or 01:01:01.
  doc.TimeLimit = 25 * 3600 + 61;
  doc.Start(rmStep, -1);
  EXPECT_EQ(Element("total"), Duration("total", "01", "01", "01"));
}

TEST_F(TestDocTest, StopOnlyWhileRunning) {
  AddQs(2);
  doc.Stop("test-end");  // before any run: nothing
  EXPECT_FALSE(doc.Started);
  EXPECT_EQ(doc.Output.Count(), 0);
  doc.Tick();
  EXPECT_EQ(doc.Elapsed, 0);
  // A report needs a run that was started; before that, the output stays empty.
  doc.BuildReport();
  EXPECT_EQ(doc.Output.Count(), 0);

  doc.Start(rmStep, -1);
  doc.Stop("test-end");
  EXPECT_TRUE(StoppedWith("test-end"));
  EXPECT_EQ(Between("<test-stop>", "</test-stop>"),
            (Lines{"<test-stop>", "<test-end/>", "</test-stop>"}));
  EXPECT_EQ(doc.Output.Item(doc.Output.Count() - 1), "</test-out>");
  const std::string stopped = doc.Output.Text();
  // The first stop decides: a later one changes neither the reason nor the page, and an answer
  // given afterwards is neither rated nor left in the buffer.
  doc.Stop("time-out");
  doc.Tick();
  doc.BufferAnswer("0", "0", "1");
  doc.Answer();
  doc.Skip();
  EXPECT_EQ(doc.Output.Text(), stopped);
  EXPECT_EQ(doc.StopReason, "test-end");
  EXPECT_EQ(doc.AnsweredQuestions, 0);
  EXPECT_EQ(doc.AnswerBuffer.Count(), 0);
}

TEST_F(TestDocTest, StopElementNamesTheReason) {
  AddQs(1);
  struct Case {
    const char* reason;
    Lines stop;
  } cases[] = {
      {"test-end", {"<test-stop>", "<test-end/>", "</test-stop>"}},
      {"time-out", {"<test-stop>", "<time-out/>", "</test-stop>"}},
      {"", {"<test-stop>", "</test-stop>"}},  // never an element without a name
  };
  // The reason becomes an element name, and an empty one would give malformed markup, so the
  // element is left out. The report writes the reason as text instead, where an empty line does no
  // harm.
  for (const Case& c : cases) {
    doc.Start(rmStep, -1);
    doc.Stop(c.reason);
    EXPECT_FALSE(doc.Running) << c.reason;
    EXPECT_EQ(doc.StopReason, c.reason);
    EXPECT_EQ(Between("<test-stop>", "</test-stop>"), c.stop) << c.reason;
    EXPECT_FALSE(Has("</>")) << c.reason;
    doc.BuildReport();
    EXPECT_EQ(Between("<test-stop-reason>", "</test-stop-reason>"),
              (Lines{"<test-stop-reason>", c.reason, "</test-stop-reason>"}));
  }
}

TEST_F(TestDocTest, AnswerAndSkipAfterTheRunEndedChangeNothing) {
  AddQs(1);
  doc.Start(rmStepMsg, -1);
  AnswerQ(0, 1);
  ASSERT_TRUE(StoppedWith("test-end"));
  const std::string ended = doc.Output.Text();
  doc.Skip();
  // A wrong answer, which would lower the rating to 0 if it were still applied.
  AnswerQ(0, 0);
  EXPECT_EQ(doc.Output.Text(), ended);
  EXPECT_EQ(doc.Rating, 1);
}

TEST_F(TestDocTest, BufferedAnswers) {
  AddQs(2);
  doc.Start(rmList, -1);
  // The question number must read as an integer when it is buffered; a failed call adds nothing
  // and keeps earlier entries. Whether the question exists is checked only by Answer.
  EXPECT_THROW(doc.BufferAnswer("x", "0", "1"), EConvertError);
  EXPECT_EQ(doc.AnswerBuffer.Count(), 0);
  doc.BufferAnswer("0", "0", "1");
  EXPECT_THROW(doc.BufferAnswer("1.0", "0", "1"), EConvertError);
  EXPECT_EQ(doc.AnswerBuffer.Count(), 1);
  doc.Skip();  // discards what the page carried
  EXPECT_EQ(doc.AnswerBuffer.Count(), 0);
  EXPECT_EQ(Shown().size(), 2u);

  // One bad index applies nothing, empties the buffer and leaves the run usable.
  const std::string page = doc.Output.Text();
  // The valid entry comes first on purpose: question 0 stays blank only if all indexes are checked
  // before the first input is stored.
  doc.BufferAnswer("0", "0", "1");
  doc.BufferAnswer("2", "0", "1");
  EXPECT_THROW(doc.Answer(), EListError);
  EXPECT_EQ(doc.AnswerBuffer.Count(), 0);
  EXPECT_TRUE(doc.Questions.Item(0)->Answers.Item(0).Input.empty());
  EXPECT_EQ(doc.Output.Text(), page);
  doc.BufferAnswer("-1", "0", "1");
  EXPECT_THROW(doc.Answer(), EListError);
  // The buffer was emptied by the failed calls, so only question 1 is answered here.
  doc.BufferAnswer("1", "0", "1");
  doc.BufferAnswer("1", "7", "1");  // an answer the question does not have is ignored
  doc.Answer();
  EXPECT_EQ(doc.AnsweredQuestions, 1);
  EXPECT_TRUE(doc.Running);
}

TEST_F(TestDocTest, StartRefusesUnknownModes) {
  AddQs(1);
  doc.Start(rmStep, -1);
  const std::string page = doc.Output.Text();
  // The mode is checked before anything is changed, so the run in progress keeps its page and goes
  // on.
  for (int32_t mode : {3, -1, 255}) {
    EXPECT_THAT([&] { doc.Start(mode, -1); },
                ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr("run mode")))
        << mode;
  }
  EXPECT_EQ(doc.Output.Text(), page);
  EXPECT_TRUE(doc.Running);
}

TEST_F(TestDocTest, UndrawnQuestionsAreNeverShownCountedOrReported) {
  AddQs(3, 2);
  TSection* s = AddSec({0, 1});
  // Only the first listed question is drawn. Question 1 stays out although the section lists it.
  s->AlloutCount = 1;
  doc.ShowRightAnswers = true;
  doc.Start(rmList, -1);
  EXPECT_EQ(Shown(), std::vector<std::string>{"1:0"});
  EXPECT_EQ(doc.QuestionCount, 1);
  EXPECT_EQ(doc.MaxRating, 2);
  doc.BufferAnswer("1", "0", "2");  // not drawn: stored, never counted
  doc.BufferAnswer("0", "0", "1");
  doc.Answer();
  // Counting question 1 as well would give 3 points; 1 of 2 gives the 50 percent below.
  EXPECT_EQ(doc.Rating, 1);
  EXPECT_EQ(doc.InPercent, 50);
  doc.BuildReport();
  EXPECT_EQ(Shown(), std::vector<std::string>{"1:0"});
}

TEST_F(TestDocTest, QuestionCountUsesTheCurrentSectionsLevelForEverySection) {
  AddQs(8);
  // Each section has one allout, one goodout and two badout questions: the first 0, then 1, then 2
  // and 3; the second 4, then 5, then 6 and 7.
  for (int32_t i = 0; i < 2; ++i) {
    TSection* s = AddSec({4 * i});
    Fill(s->Goodout, {4 * i + 1});
    Fill(s->Badout, {4 * i + 2, 4 * i + 3});
  }
  doc.Start(rmStep, -1);
  // At level good each section counts 1 + 1, together 4.
  EXPECT_EQ(doc.QuestionCount, 4);
  AnswerQ(0, 0);
  AnswerQ(1, 0);  // the first section went badly
  EXPECT_EQ(doc.Sections.Items(1)->Level, rlBad);
  // Skip rates again after the move to the second section. At level bad each section now counts 1
  // + 2, even the first, which was run at good.
  doc.Skip();
  EXPECT_EQ(doc.QuestionCount, 3 + 3);
}

TEST_F(TestDocTest, Reports) {
  AddQs(3);
  AddSec({0})->Name = "One";
  AddSec({1});
  AddSec({2});
  doc.Start(rmList, -1);
  doc.BuildReport();  // nothing answered: the summary only
  EXPECT_TRUE(Has("<test-out mode=\"report\">"));
  // The run is still going, so the element is there with an empty line for the reason.
  EXPECT_EQ(Between("<test-stop-reason>", "</test-stop-reason>"),
            (Lines{"<test-stop-reason>", "", "</test-stop-reason>"}));
  EXPECT_TRUE(Element("section-out").empty());
  EXPECT_TRUE(Element("summary").size() > 0);

  doc.Start(rmList, -1);
  // The second section gets no answer and is left out of the report, while the third keeps its
  // number 3.
  doc.BufferAnswer("0", "0", "1");
  doc.BufferAnswer("2", "0", "1");
  doc.Answer();
  doc.TimeLimit = 0;
  doc.Stop("time-out");
  EXPECT_TRUE(StoppedWith("time-out"));
  // Set after the run has stopped: the report passes the setting on to the questions, so it needs
  // no new start.
  doc.ShowRightAnswers = true;
  doc.BuildReport();
  EXPECT_EQ(Between("<test-stop-reason>", "</test-stop-reason>"),
            (Lines{"<test-stop-reason>", "time-out", "</test-stop-reason>"}));
  EXPECT_TRUE(Has("<section-out number=\"1\" id=\"0\" >"));
  EXPECT_FALSE(Has("<section-out number=\"2\" id=\"1\" >"));
  EXPECT_TRUE(Has("<section-out number=\"3\" id=\"2\" >"));
  EXPECT_TRUE(doc.Questions.Item(0)->ShowRightAnswers);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1:0", "3:2"}));
}

}  // namespace
}  // namespace nimbrel::testing
