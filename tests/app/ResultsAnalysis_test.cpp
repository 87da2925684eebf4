// The item analysis against figures worked out by hand from their definitions, on small
// result sets written here in the player's document form.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "results/AnalysisOutput.h"
#include "results/ResultsAnalysis.h"

using namespace nimbrel;

namespace {

struct Answer {
  std::string Type = "single";
  std::string Input;  // "1" chosen
  std::string Right = "0";
  std::string Text;
};

struct Question {
  int Index = 0, Section = 0, Rating = 0, Max = 1, Number = 0;
  std::vector<Answer> Answers;
};

struct Attempt {
  int Rating = 0, Max = 0, Percent = 0, Seconds = 60;
  std::vector<Question> Questions;
  std::map<int, int> Drawn;  // section -> questions drawn; default: the ones listed
  std::string Test = "Тест", Stop = "test-end", Mark;
};

std::string V(const std::string& name, const std::string& value) {
  return "<" + name + ">\r\n" + value + "\r\n</" + name + ">\r\n";
}
std::string V(const std::string& name, int value) {
  return V(name, std::to_string(value));
}
std::string RatingXml(int current, int max, int percent) {
  return "<rating>\r\n" + V("max", max) + V("current", current) + V("in-percent", percent) +
         "</rating>\r\n";
}
int Percent(int rating, int max) {
  return max == 0 ? 0 : static_cast<int>(std::lround(100.0 * rating / max));
}

std::string Document(const Attempt& a) {
  std::map<int, std::vector<const Question*>> sections;
  for (const Question& q : a.Questions)
    sections[q.Section].push_back(&q);
  for (const auto& [s, n] : a.Drawn)
    sections[s];
  std::string body;
  for (const auto& [s, qs] : sections) {
    if (qs.empty()) continue;  // the player writes only sections with answers
    int rating = 0, max = 0;
    for (const Question* q : qs) {
      rating += q->Rating;
      max += q->Max;
    }
    auto d = a.Drawn.find(s);
    int drawn = d == a.Drawn.end() ? static_cast<int>(qs.size()) : d->second;
    body += "<section-out number=\"" + std::to_string(s + 1) + "\" id=\"" + std::to_string(s) +
            "\" >\r\n<summary>\r\n<questions>\r\n" + V("count", drawn) +
            V("answered", static_cast<int>(qs.size())) + "</questions>\r\n" +
            RatingXml(rating, max, Percent(rating, max)) + "</summary>\r\n";
    for (const Question* q : qs) {
      body += "<question-out number=\"" + std::to_string(q->Number ? q->Number : q->Index + 1) +
              "\" id=\"" + std::to_string(q->Index) + "\">\r\n<summary>\r\n" +
              RatingXml(q->Rating, q->Max, Percent(q->Rating, q->Max)) +
              "</summary>\r\n<custom-out>\r\n<q-text>\r\nВопрос <b>" +
              std::to_string(q->Index + 1) +
              "</b>\r\n</q-text>\r\n<answ-box layout=\"horizontal\">\r\n";
      for (size_t i = 0; i < q->Answers.size(); ++i) {
        const Answer& ans = q->Answers[i];
        body += "<item>\r\n<answ-output type=\"" + ans.Type + "\" owner-id=\"" +
                std::to_string(q->Index) + "\" id=\"" + std::to_string(i) + "\" number=\"" +
                std::to_string(i + 1) + "\" right=\"" + ans.Right + "\">" + ans.Input +
                "</answ-output>\r\n" +
                (ans.Text.empty() ? "" : "<answ-text>\r\n" + ans.Text + "\r\n</answ-text>\r\n") +
                "</item>\r\n";
      }
      body += "</answ-box>\r\n</custom-out>\r\n</question-out>\r\n";
    }
    body += "</section-out>\r\n";
  }
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test-results>\r\n" +
         V("test-stop-reason", a.Stop) +
         "<user><first-name>И</first-name><last-name>Ф</last-name><patronymic-name/>"
         "<additional-info/></user><test>" +
         a.Test + "</test><summary>\r\n<begin>\r\n<date>\r\n" + V("day", "03") + V("month", "02") +
         V("year", "2024") + "</date>\r\n<time>\r\n" + V("hour", "09") + V("min", "05") +
         V("sec", "07") + "</time>\r\n</begin>\r\n<sections>\r\n" + V("count", 2) +
         V("answered", 1) + "</sections>\r\n<questions>\r\n" + V("count", 3) + V("answered", 3) +
         "</questions>\r\n<test-time>\r\n<pass>\r\n" + V("hour", a.Seconds / 3600) +
         V("min", a.Seconds / 60 % 60) + V("sec", a.Seconds % 60) + "</pass>\r\n</test-time>\r\n" +
         RatingXml(a.Rating, a.Max, a.Percent) + (a.Mark.empty() ? "" : V("mark", a.Mark)) +
         "</summary>\r\n" + body + "</test-results>";
}

// Attempts of one-point single-choice questions from a matrix of ratings (-1: not listed).
std::vector<Attempt> FromMatrix(const std::vector<std::vector<int>>& m, std::vector<int> maxes,
                                std::vector<int> percents) {
  std::vector<Attempt> out;
  for (size_t i = 0; i < m.size(); ++i) {
    Attempt a;
    for (size_t j = 0; j < m[i].size(); ++j) {
      a.Max += maxes[j];
      if (m[i][j] < -1000) continue;
      a.Rating += m[i][j];
      a.Questions.push_back({static_cast<int>(j), 0, m[i][j], maxes[j], 0, {}});
    }
    a.Percent = percents[i];
    out.push_back(a);
  }
  return out;
}

TAnalysis Analyse(const std::vector<Attempt>& attempts, size_t split = 1) {
  // Several builders merged, as the readers do, to show the split changes nothing.
  std::vector<TAnalysisBuilder> parts(split);
  for (size_t i = 0; i < attempts.size(); ++i)
    parts[i % split].Add(ReadAttempt(Document(attempts[i])), static_cast<uint32_t>(i));
  for (size_t p = 1; p < split; ++p)
    parts[0].Merge(std::move(parts[p]));
  return parts[0].Finish();
}

const TQuestionFigures& Q(const TTestFigures& t, int index) {
  for (const TQuestionFigures& q : t.QuestionList)
    if (q.Index == index) return q;
  throw std::runtime_error("no question " + std::to_string(index));
}

constexpr int kOut = -100000;  // a question the attempt does not list

#define EXPECT_FIG(actual, expected)                     \
  do {                                                   \
    ASSERT_TRUE((actual).has_value()) << #actual;        \
    EXPECT_NEAR(*(actual), (expected), 1e-6) << #actual; \
  } while (0)

}  // namespace

// Four attempts, three one-point questions: totals 3, 2, 1, 0; ties in every column.
TEST(ResultsAnalysis, FiguresOfAFullSetWithTies) {
  for (size_t split : {1u, 3u}) {
    TAnalysis a = Analyse(
        FromMatrix({{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {1, 1, 1}, {100, 67, 33, 0}),
        split);
    ASSERT_EQ(a.Tests.size(), 1u);
    const TTestFigures& t = a.Tests[0];
    EXPECT_EQ(t.Percent.N, 4);
    EXPECT_FIG(t.Percent.Mean, 50);
    EXPECT_FIG(t.Percent.Median, 50);  // (33 + 67) / 2
    // Deviations 50, 17, -17, -50: sum of squares 5578 over n - 1 = 3.
    EXPECT_FIG(t.Percent.Sd, std::sqrt(5578.0 / 3));
    EXPECT_FIG(t.Percent.Skewness, 0);
    EXPECT_FIG(t.Percent.Kurtosis, -1.2865194424492685);
    EXPECT_FIG(t.Percent.Min, 0);
    EXPECT_FIG(t.Percent.Max, 100);
    // Item variances 1/4, 1/3, 1/4; totals 3, 2, 1, 0 have variance 5/3:
    // alpha = 3/2 (1 - (5/6) / (5/3)) = 0.75.
    EXPECT_FIG(t.Alpha, 0.75);
    EXPECT_EQ(t.AlphaQuestions, 3);
    // SD of the totals as % of 3, times sqrt(1 - 0.75).
    EXPECT_FIG(t.Sem, std::sqrt(5.0 / 3) / 3 * 100 * 0.5);

    const TQuestionFigures& q1 = Q(t, 0);
    EXPECT_EQ(q1.Drew, 4);
    EXPECT_EQ(q1.Answered, 4);
    EXPECT_EQ(q1.Skipped, 0);
    EXPECT_FIG(q1.Facility, 75);
    EXPECT_FIG(q1.Sd, 0.5);
    // x = 1 1 1 0 against the rest 2 1 0 0: cov .75, sxx .75, srr 2.75.
    EXPECT_FIG(q1.Discrimination, 100 * 0.75 / std::sqrt(0.75 * 2.75));
    EXPECT_FIG(q1.Efficiency, 100);  // already in the best order
    EXPECT_FIG(Q(t, 1).Discrimination, 100 / std::sqrt(2.0));
    EXPECT_FIG(Q(t, 2).Facility, 25);
    EXPECT_TRUE(q1.Flags.empty());
  }
}

TEST(ResultsAnalysis, ZeroVarianceLeavesFiguresUndefined) {
  // Question 1 right in every attempt: no deviation, nothing to correlate.
  TTestFigures t = Analyse(FromMatrix({{1, 1}, {1, 0}, {1, 1}}, {1, 1}, {100, 50, 100})).Tests[0];
  const TQuestionFigures& q = Q(t, 0);
  EXPECT_FIG(q.Sd, 0);
  EXPECT_FIG(q.Facility, 100);
  EXPECT_FALSE(q.Discrimination);
  EXPECT_FALSE(q.Efficiency);
  ASSERT_EQ(q.Flags.size(), 1u);
  EXPECT_NE(q.Flags[0].find("over 90 %"), std::string::npos);
  // Item variances 0 and 1/3, totals 2 1 2 with variance 1/3: alpha = 2 (1 - 1) = 0.
  EXPECT_FIG(t.Alpha, 0);
  EXPECT_FIG(t.Sem, std::sqrt(1.0 / 3) / 2 * 100);

  // Every attempt the same: no spread at all, no alpha, no skewness; one attempt: no SD.
  TTestFigures same = Analyse(FromMatrix({{1, 0}, {1, 0}}, {1, 1}, {50, 50})).Tests[0];
  EXPECT_FIG(same.Percent.Sd, 0);
  EXPECT_FALSE(same.Percent.Skewness);
  EXPECT_FALSE(same.Alpha);
  EXPECT_FALSE(same.Sem);
  TTestFigures one = Analyse(FromMatrix({{1, 0}}, {1, 1}, {50})).Tests[0];
  EXPECT_FIG(one.Percent.Mean, 50);
  EXPECT_FALSE(one.Percent.Sd);
  EXPECT_FALSE(Q(one, 0).Sd);
  EXPECT_FALSE(one.Alpha);
}

TEST(ResultsAnalysis, NegativeRatings) {
  // Question 1 (max 2) rated 2 -1 2 0 -1, question 2 (max 1) 1 0 0 1 1; totals 3 -1 2 1 0.
  TTestFigures t =
      Analyse(FromMatrix({{2, 1}, {-1, 0}, {2, 0}, {0, 1}, {-1, 1}}, {2, 1}, {100, -33, 67, 33, 0}))
          .Tests[0];
  EXPECT_FIG(t.Percent.Mean, 33.4);
  EXPECT_FIG(t.Percent.Min, -33);
  EXPECT_EQ(t.Histogram.front(), (std::pair<std::string, int64_t>("under 0", 1)));
  const TQuestionFigures& q = Q(t, 0);
  EXPECT_FIG(q.Mean, 0.4);
  EXPECT_FIG(q.Facility, 20);
  // With two questions the rest of one is the other: x = 2 -1 2 0 -1, y = 1 0 0 1 1,
  // cov -0.2, sxx 9.2, syy 1.2.
  EXPECT_FIG(q.Discrimination, -100 * 0.2 / std::sqrt(9.2 * 1.2));
  // Sorted pairs give cov 2.8: -0.2 / 2.8.
  EXPECT_FIG(q.Efficiency, -100 * 0.2 / 2.8);
  EXPECT_NE(q.Flags.back().find("negative discrimination"), std::string::npos);
  // Item variances 2.3 and 0.3, totals' variance 2.5: alpha = 2 (1 - 2.6 / 2.5) = -0.08.
  EXPECT_FIG(t.Alpha, -0.08);
}

TEST(ResultsAnalysis, SkippedQuestionsOfAFullyDrawnSectionCountAsZero) {
  // One section of three questions drawn whole; B skipped question 3, C questions 2 and 3.
  std::vector<Attempt> attempts =
      FromMatrix({{1, 1, 1}, {1, 0, kOut}, {0, kOut, kOut}}, {1, 1, 1}, {100, 33, 0});
  for (Attempt& a : attempts)
    a.Drawn[0] = 3;
  TTestFigures t = Analyse(attempts).Tests[0];
  const TQuestionFigures& q3 = Q(t, 2);
  EXPECT_EQ(q3.Drew, 3);
  EXPECT_EQ(q3.Answered, 1);
  EXPECT_EQ(q3.Skipped, 2);
  EXPECT_FIG(q3.Mean, 1.0 / 3);
  // x = 1 0 0 against the rest 2 1 0: cov 1, sxx 2/3, srr 2.
  EXPECT_FIG(q3.Discrimination, 100 / std::sqrt(2.0 / 3 * 2));
  EXPECT_EQ(Q(t, 1).Skipped, 1);
  EXPECT_EQ(t.AlphaQuestions, 3);
  // Matrix 111 / 100 / 000: item variances 1/3 each, totals 3 1 0 with variance 7/3.
  EXPECT_FIG(t.Alpha, 1.5 * (1 - 1.0 / (7.0 / 3)));
  ASSERT_EQ(t.Sections.size(), 1u);
  EXPECT_EQ(t.Sections[0].Drawn, 9);
  EXPECT_EQ(t.Sections[0].Answered, 6);
}

TEST(ResultsAnalysis, RandomDrawsGiveAlphaOverTheCommonQuestions) {
  // Section 1 always gives questions 1 and 2; section 2 draws one of its pool of three, and
  // its fourth question nobody drew, so no results file names it.
  std::vector<std::vector<int>> m = {
      {1, 1, 1, kOut, kOut}, {1, 0, kOut, 0, kOut}, {0, 0, kOut, kOut, 1}, {1, 1, kOut, 1, kOut}};
  std::vector<Attempt> attempts = FromMatrix(m, {1, 1, 1, 1, 1}, {100, 33, 33, 100});
  for (Attempt& a : attempts)
    for (Question& q : a.Questions)
      if (q.Index >= 2) q.Section = 1;
  TTestFigures t = Analyse(attempts).Tests[0];
  EXPECT_EQ(t.Questions, 5);
  EXPECT_EQ(t.AlphaQuestions, 2);
  EXPECT_EQ(Q(t, 2).Drew, 1);
  EXPECT_EQ(Q(t, 3).Drew, 2);
  EXPECT_EQ(Q(t, 3).Skipped, 0);  // a draw from a larger pool: nothing is inferred
  EXPECT_THROW(Q(t, 5), std::runtime_error);
  // Common questions 1 1 / 1 0 / 0 0 / 1 1: variances 1/4 and 1/3, totals 2 1 0 2 with
  // variance 11/12: alpha = 2 (1 - (7/12) / (11/12)) = 8/11.
  EXPECT_FIG(t.Alpha, 8.0 / 11);
  EXPECT_FALSE(Q(t, 2).Sd);  // drawn once
}

TEST(ResultsAnalysis, OptionsAndGivenAnswers) {
  auto choice = [](int chosen) {
    std::vector<Answer> answers = {
        {"single", "", "1", "Париж"}, {"single", "", "0", "Лион"}, {"single", "", "0", "Ницца"}};
    answers[chosen].Input = "1";
    return answers;
  };
  std::vector<Attempt> attempts;
  const std::vector<std::pair<int, std::string>> picks = {
      {0, "Москва"}, {1, "москва"}, {1, "Питер"}, {2, " Москва "}, {1, "Питер"}};
  for (const auto& [chosen, city] : picks) {
    Attempt a;
    a.Questions.push_back({0, 0, chosen == 0, 1, 0, choice(chosen)});
    bool right = city.find("оскв") != std::string::npos;
    a.Questions.push_back({1, 0, right, 1, 0, {{"text", city, "москв\\*", ""}}});
    a.Questions.push_back({2, 0, city == "Питер", 1, 0, {{"box", city, "Москва", ""}}});
    a.Rating = a.Questions[0].Rating + a.Questions[1].Rating + a.Questions[2].Rating;
    a.Max = 3;
    attempts.push_back(a);
  }
  TTestFigures t = Analyse(attempts, 2).Tests[0];
  const TQuestionFigures& q = Q(t, 0);
  ASSERT_EQ(q.Options.size(), 3u);
  EXPECT_EQ(q.Type, "single");
  EXPECT_EQ(q.Options[0].Text, "Париж");
  EXPECT_TRUE(q.Options[0].Right);
  EXPECT_EQ(q.Options[0].Chosen, 1);
  EXPECT_EQ(q.Options[1].Chosen, 3);
  EXPECT_TRUE(q.Options[1].Flagged);   // wrong, chosen 3 times against 1
  EXPECT_FALSE(q.Options[2].Flagged);  // wrong, chosen as often as the right one
  EXPECT_NE(q.Flags.back().find("wrong option"), std::string::npos);
  EXPECT_EQ(q.Text, "Вопрос 1");

  // Text answers: counted as typed, rated by the pattern (case and blanks do not matter).
  const TBlankFigures& text = Q(t, 1).Blanks.at(0);
  EXPECT_EQ(text.Distinct, 4);
  ASSERT_EQ(text.Given.size(), 4u);
  EXPECT_EQ(text.Given[0].Text, "Питер");
  EXPECT_EQ(text.Given[0].Count, 2);
  EXPECT_EQ(text.Given[0].Right, false);
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(text.Given[i].Right, true) << text.Given[i].Text;
  // A drop-down whose wrong choice drew more than the right one is flagged.
  EXPECT_FALSE(Q(t, 2).Flags.empty());
}

TEST(ResultsAnalysis, TestsAreGroupedInTheOrderFirstMet) {
  std::vector<Attempt> attempts = FromMatrix({{1}, {0}, {1}}, {1}, {100, 0, 100});
  attempts[0].Test = "Б";
  attempts[0].Stop = "time-out";
  attempts[0].Mark = "5";
  TAnalysis a = Analyse(attempts);
  ASSERT_EQ(a.Tests.size(), 2u);
  EXPECT_EQ(a.Tests[0].Test, "Б");
  EXPECT_EQ(a.Tests[1].Test, "Тест");
  EXPECT_EQ(a.Tests[1].Percent.N, 2);
  EXPECT_EQ(a.Tests[0].StopReasons,
            (std::vector<std::pair<std::string, int64_t>>{{"time-out", 1}}));
  EXPECT_EQ(a.Tests[0].Marks, (std::vector<std::pair<std::string, int64_t>>{{"5", 1}}));
}

TEST(ResultsAnalysis, ReadAttemptRefusesWhatTheTableRefuses) {
  EXPECT_THROW(ReadAttempt("<test-results/>"), std::runtime_error);
  std::string doc = Document(FromMatrix({{1}}, {1}, {100})[0]);
  std::string bad = doc;
  bad.replace(bad.find("id=\"0\">"), 7, "id=\"x\">");
  EXPECT_THROW(ReadAttempt(bad), std::runtime_error);
  EXPECT_EQ(ReadAttempt(doc).Questions.size(), 1u);
}

TEST(ResultsAnalysis, CsvAndJsonCarryTheFigures) {
  std::vector<Attempt> attempts = FromMatrix({{1, 1}, {1, 0}, {0, 0}}, {1, 1}, {100, 50, 0});
  attempts[0].Test = "=Тест, \"1\"";
  for (Attempt& a : attempts)
    a.Test = attempts[0].Test;
  TAnalysis a = Analyse(attempts);
  std::string csv = AnalysisCsv(a);
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFtest,question in test,", 0), 0u);
  // A formula-looking text is guarded, quoted because of its comma and quotes.
  EXPECT_NE(csv.find("\r\n\"'=Тест, \"\"1\"\"\",1,1,1,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",3,3,0,0.67,1,66.7,0.58,"), std::string::npos) << csv;
  std::string json = AnalysisJson(a);
  EXPECT_NE(json.find("\"test\":\"=Тест, \\\"1\\\"\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"kurtosis\":null"), std::string::npos);
  EXPECT_NE(json.find("\"alpha\":"), std::string::npos);
}
