/*
 * Turns results files into statistics per test. Each document is parsed into a plain attempt
 * record, then added to a builder that keeps running sums for sections, questions and answers,
 * plus flat per-test lists of question and section entries that the attempts point into by offset.
 * With several threads there is one builder per thread; they are merged into one before the
 * figures are computed, since reliability and discrimination need the attempts of a test together.
 * A file's place in the input list is its ordinal: it decides whose texts are kept and in what
 * order attempts, tests and messages come out, so those do not depend on which thread read what.
 */
#include "results/ResultsAnalysis.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "questions/BoxQuest.h"
#include "questions/NumberQuest.h"
#include "questions/TextQuest.h"
#include "results/ResultsReader.h"
#include "results/ResultsXml.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

// Counted before the ellipsis is added, so a cut text can come out one code point longer than
// this.
constexpr size_t kTextStart = 80;    // code points of a question's text shown
constexpr size_t kOptionStart = 60;  // of an option's text
constexpr size_t kGivenShown = 20;   // most frequent answers of a blank

using resultsxml::Child;

bool Is(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name);
}

// A missing attribute reads as an empty string, the same as one that is present but empty. The
// library hands out a copy, which is freed here once the string has been made from it.
std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* s = xmlGetProp(node, BAD_CAST name);
  std::string text = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  return text;
}

// The start of a text, white space collapsed, cut at a character boundary.
std::string Start(const std::string& text, size_t length) {
  // Works on code points rather than bytes, so a cut cannot split a UTF-8 sequence. The second
  // trim below removes a space left at the cut, so the ellipsis follows a word directly.
  std::u32string cp = ToCodePoints(Trim(CollapseSpaces(text)));
  if (cp.size() <= length) return FromCodePoints(cp);
  cp.resize(length);
  return Trim(FromCodePoints(cp)) + "…";
}

// WHAT only names the value in the error message. The exception ends the reading of the whole
// document, so a file with one bad number contributes nothing.
int32_t Integer(const std::string& text, const std::string& what) {
  if (auto v = TryStrToInt(Trim(CollapseSpaces(text)))) return *v;
  throw std::runtime_error("not a results document: " + what + " is not a number: '" + Trim(text) +
                           "'");
}

int32_t IntegerChild(xmlNode* parent, const char* name, const std::string& path) {
  xmlNode* n = Child(parent, name);
  if (!n)
    throw std::runtime_error("not a results document: element " + path + "/" + name +
                             " is missing");
  return Integer(resultsxml::Text(n), path + "/" + name);
}

struct Rating {
  int32_t Current, Max, Percent;
};

// Serves sections and questions alike, as both hold summary/rating; PATH is used for the messages
// only.
Rating ReadRating(xmlNode* owner, const std::string& path) {
  xmlNode* rating = Child(Child(owner, "summary"), "rating");
  if (!rating)
    throw std::runtime_error("not a results document: element " + path +
                             "/summary/rating is missing");
  const std::string p = path + "/summary/rating";
  // Braced initialisers are evaluated left to right, so when several values are missing the
  // message names the first.
  return {IntegerChild(rating, "current", p), IntegerChild(rating, "max", p),
          IntegerChild(rating, "in-percent", p)};
}

// The question's own text: everything but the answers' elements and texts.
void QuestionText(xmlNode* node, std::string& out) {
  // Walks NODE and its following siblings, so callers pass the first child of what they want read.
  // Null gives no text.
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      out += reinterpret_cast<const char*>(n->content);
    } else if (Is(n, "answ-output")) {
      // The spaces keep the words on both sides apart; surplus ones go when ReadQuestion collapses
      // the finished text. "Paris is in", an answer and "today" become "Paris is in … today".
      out += " … ";
    } else if (n->type == XML_ELEMENT_NODE && !Is(n, "answ-box") && !Is(n, "answ-text")) {
      QuestionText(n->children, out);
    }
  }
}

// Collects the answers in document order at whatever depth they stand. That order matters later:
// the first answer's type becomes the type of the question.
void ReadAnswers(xmlNode* node, TAttemptQuestion& q) {
  for (xmlNode* n = node; n; n = n->next) {
    if (Is(n, "answ-output")) {
      TAttemptAnswer a;
      a.Id = Integer(Attribute(n, "id"), "the id of an answer");
      a.Type = Attribute(n, "type");
      a.Input = resultsxml::Text(n);
      a.Right = Attribute(n, "right");
      // An answer's text is a sibling of its output and may stand on either side, so both
      // directions are searched. One found before the output replaces one found after it.
      for (xmlNode* s = n->next; s; s = s->next)
        if (Is(s, "answ-text")) a.Text = resultsxml::Text(s);
      for (xmlNode* s = n->prev; s; s = s->prev)
        if (Is(s, "answ-text")) a.Text = resultsxml::Text(s);
      q.Answers.push_back(std::move(a));
    } else if (n->type == XML_ELEMENT_NODE) {
      ReadAnswers(n->children, q);
    }
  }
}

TAttemptQuestion ReadQuestion(xmlNode* node, int32_t section) {
  TAttemptQuestion q;
  // Index identifies the question across attempts and is the key for all its sums; Number is
  // merely where this attempt displayed it and may differ between attempts.
  q.Index = Integer(Attribute(node, "id"), "the id of a question");
  q.Number = Integer(Attribute(node, "number"), "the number of a question");
  q.Section = section;
  Rating r = ReadRating(node, "question-out");
  q.Rating = r.Current;
  q.Max = r.Max;
  for (xmlNode* n = node->children; n; n = n->next) {
    if (Is(n, "custom-out")) {
      QuestionText(Child(n, "q-text") ? Child(n, "q-text")->children : nullptr, q.Text);
      ReadAnswers(n->children, q);
    } else if (Is(n, "free-out")) {
      QuestionText(n->children, q.Text);
      ReadAnswers(n->children, q);
    }
  }
  // Collapsed only once the pieces are joined, as blanks can meet where two pieces touch.
  q.Text = Trim(CollapseSpaces(q.Text));
  return q;
}

}  // namespace

// Throws when the bytes do not parse or a required element or number is missing, so a caller gets
// a whole attempt or none. The questions of all sections go into one list, each carrying its
// section's index.
TAttempt ReadAttempt(std::string_view bytes) {
  // Compact: the many short values cost one allocation less each.
  resultsxml::TDocPtr doc(
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "results.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT));
  if (!doc) throw std::runtime_error("not a results document: the XML does not parse");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  TAttempt attempt;
  attempt.Row = ReadResultsRow(root);
  for (xmlNode* s = root->children; s; s = s->next) {
    if (!Is(s, "section-out")) continue;
    TAttemptSection section;
    section.Index = Integer(Attribute(s, "id"), "the id of a section");
    section.Name = Trim(CollapseSpaces(resultsxml::Text(Child(s, "section-name"))));
    xmlNode* questions = Child(Child(s, "summary"), "questions");
    section.Drawn = IntegerChild(questions, "count", "section-out/summary/questions");
    section.Answered = IntegerChild(questions, "answered", "section-out/summary/questions");
    Rating r = ReadRating(s, "section-out");
    section.Rating = r.Current;
    section.Max = r.Max;
    section.Percent = r.Percent;
    for (xmlNode* q = s->children; q; q = q->next)
      if (Is(q, "question-out")) attempt.Questions.push_back(ReadQuestion(q, section.Index));
    attempt.Sections.push_back(std::move(section));
  }
  return attempt;
}

// Takes a copy because it sorts. Figures the sample is too small for stay unset: no values give
// only N, one value adds minimum, maximum, median and mean, two add the deviation, three the
// skewness and four the kurtosis. Equal values give a deviation of 0 and neither of the last two,
// which would divide by it.
TDescriptive Describe(std::vector<double> v) {
  TDescriptive d;
  d.N = static_cast<int64_t>(v.size());
  if (v.empty()) return d;
  std::sort(v.begin(), v.end());
  const double n = static_cast<double>(v.size());
  d.Min = v.front();
  d.Max = v.back();
  const size_t h = v.size() / 2;
  // For 1, 2, 3, 10 the half is 2, so the median is (2 + 3) / 2 = 2.5.
  d.Median = v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
  d.Mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
  if (v.size() < 2) return d;
  double m2 = 0, m3 = 0, m4 = 0;
  for (double x : v) {
    const double e = x - *d.Mean;
    m2 += e * e;
    m3 += e * e * e;
    m4 += e * e * e * e;
  }
  // Divides by n - 1, the sample form: 2, 4, 6 have squared deviations summing to 8, giving a
  // deviation of 2.
  d.Sd = std::sqrt(m2 / (n - 1));
  if (*d.Sd == 0) return d;
  const double s2 = m2 / (n - 1);
  // Skewness with the small-sample correction, whose n - 2 is why three values are needed. For 0,
  // 0, 3 the mean is 1, m2 and m3 are both 6 and s2 is 3, giving 1.5 * 6 / (3 * 1.732) = 1.73.
  if (v.size() >= 3) d.Skewness = n / ((n - 1) * (n - 2)) * (m3 / (s2 * *d.Sd));
  // Excess kurtosis, near 0 for a normal distribution; n - 3 in the divisors needs four values.
  // For 1, 2, 3, 4 it is 12.3 - 13.5 = -1.2.
  if (v.size() >= 4)
    d.Kurtosis = n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * (m4 / (s2 * s2)) -
                 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  return d;
}

namespace {
double Mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}
// The plain sum of products, not divided by a count. Correlation and Efficiency use it in ratios
// where the divisor would cancel; FinishTest divides by n - 1 itself to get variances. X and Y
// must be of the same length and not empty.
double Covariance(const std::vector<double>& x, const std::vector<double>& y) {
  const double mx = Mean(x), my = Mean(y);
  double c = 0;
  for (size_t i = 0; i < x.size(); ++i)
    c += (x[i] - mx) * (y[i] - my);
  return c;
}
}  // namespace

std::optional<double> Correlation(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() < 2 || x.size() != y.size()) return std::nullopt;
  const double sxx = Covariance(x, x), syy = Covariance(y, y);
  // A column of equal values has no spread, so there is no correlation to give.
  if (sxx <= 0 || syy <= 0) return std::nullopt;
  // Rounding can carry the quotient slightly past 1 or -1.
  return std::clamp(Covariance(x, y) / std::sqrt(sxx * syy), -1.0, 1.0);
}

// The covariance as a share of the greatest one these same values could reach. Pairing smallest
// with smallest up to largest with largest gives that maximum. For x = 0, 1, 1 and y = 5, 3, 9 the
// sum is 2/3, sorted it is 8/3, so the efficiency is 0.25.
std::optional<double> Efficiency(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() < 2 || x.size() != y.size()) return std::nullopt;
  std::vector<double> sx = x, sy = y;
  std::sort(sx.begin(), sx.end());
  std::sort(sy.begin(), sy.end());
  const double most = Covariance(sx, sy);
  // The limit grows with the size of the values, so a rounding residue from a constant column is
  // not taken for a divisor. Written as a negated comparison, it also turns away NaN.
  if (!(most > 1e-12 * std::max(1.0, std::abs(Covariance(sx, sx) + Covariance(sy, sy)))))
    return std::nullopt;
  return Covariance(x, y) / most;
}

// The limits themselves raise no flag: a facility of exactly 10 or 90 passes, as does a
// discrimination of exactly 20. Figures that are unset are skipped. FinishTest may append one more
// flag about the options.
std::vector<std::string> ReviewFlags(const TQuestionFigures& q) {
  std::vector<std::string> flags;
  if (q.Facility && *q.Facility < 10)
    flags.push_back("facility under 10 %: too hard, or the right answer is set wrongly");
  if (q.Facility && *q.Facility > 90)
    flags.push_back("facility over 90 %: too easy to tell test takers apart");
  if (q.Discrimination && *q.Discrimination < 0)
    flags.push_back("negative discrimination: the weaker test takers did better on it");
  else if (q.Discrimination && *q.Discrimination < 20)
    flags.push_back("discrimination under 20 %: it hardly tells strong from weak");
  return flags;
}

void TAnalysisBuilder::Add(const TAttempt& a, uint32_t ordinal) {
  ++files_;
  TTestAcc& t = tests_[a.Row.Test];
  t.FirstOrdinal = std::min(t.FirstOrdinal, ordinal);
  // The two begins are the list sizes before this attempt's entries are appended below, so this
  // must come before those loops.
  t.Attempts.push_back(
      {ordinal, a.Row.Rating, a.Row.MaxRating, a.Row.Percent, a.Row.TimeUsed,
       static_cast<uint32_t>(t.Entries.size()), static_cast<uint32_t>(t.SectionEntries.size()),
       static_cast<uint32_t>(a.Questions.size()), static_cast<uint32_t>(a.Sections.size())});
  ++t.Marks[a.Row.Mark];
  ++t.StopReasons[a.Row.StopReason];
  for (const TAttemptSection& s : a.Sections) {
    t.SectionEntries.push_back({s.Index, s.Drawn});
    TSectionAcc& acc = t.Sections[s.Index];
    // The lowest ordinal decides the name, so the outcome is the same in whatever order the files
    // arrive.
    if (ordinal < acc.NameOrdinal) {
      acc.Name = s.Name;
      acc.NameOrdinal = ordinal;
    }
    ++acc.Reached;
    acc.Drawn += s.Drawn;
    acc.Answered += s.Answered;
    acc.Rating += s.Rating;
    acc.Max += s.Max;
    acc.Percent += s.Percent;
  }
  for (const TAttemptQuestion& q : a.Questions) {
    t.Entries.push_back({q.Index, q.Rating});
    TQuestionAcc& acc = t.Questions[q.Index];
    ++acc.Answered;
    ++acc.Numbers[q.Number];
    // HasMax lets the first maximum stand as it is instead of competing with the field's starting
    // value.
    acc.Max = acc.HasMax ? std::max(acc.Max, q.Max) : q.Max;
    acc.HasMax = true;
    // Kept in a variable because TextOrdinal is overwritten next, while the options and blanks
    // further down still need the answer.
    const bool first = ordinal < acc.TextOrdinal;
    if (first) {
      acc.TextOrdinal = ordinal;
      acc.Section = q.Section;
      acc.Text = Start(q.Text, kTextStart);
      acc.Type = q.Answers.empty() ? "" : q.Answers.front().Type;
    }
    for (const TAttemptAnswer& ans : q.Answers) {
      // Single and check answers are options, counted when their input is "1". Other types are
      // treated as blanks, where each distinct input is counted as it was written, the empty one
      // included.
      if (ans.Type == "single" || ans.Type == "check") {
        TOptionAcc& o = acc.Options[ans.Id];
        if (ans.Input == "1") ++o.Chosen;
        if (first) {
          o.Right = ans.Right == "1";
          o.Text = Start(ans.Text, kOptionStart);
        }
      } else {
        TBlankAcc& b = acc.Blanks[ans.Id];
        ++b.Given[ans.Input];
        if (first) {
          b.Type = ans.Type;
          b.Right = ans.Right;
        }
      }
    }
  }
}

// Adds the sums of OTHER to this builder and moves some of its texts out, so OTHER is not to be
// used afterwards except to be replaced.
void TAnalysisBuilder::Merge(TAnalysisBuilder&& other) {
  files_ += other.files_;
  for (auto& [name, o] : other.tests_) {
    TTestAcc& t = tests_[name];
    t.FirstOrdinal = std::min(t.FirstOrdinal, o.FirstOrdinal);
    // Taken before the lists grow. The offsets in OTHER count from the start of its own lists:
    // with 30 entries already here, an attempt that began at 5 begins at 35.
    const uint32_t entries = static_cast<uint32_t>(t.Entries.size());
    const uint32_t sections = static_cast<uint32_t>(t.SectionEntries.size());
    t.Attempts.reserve(t.Attempts.size() + o.Attempts.size());
    t.Entries.reserve(t.Entries.size() + o.Entries.size());
    t.SectionEntries.reserve(t.SectionEntries.size() + o.SectionEntries.size());
    for (TAttemptAcc a : o.Attempts) {
      a.QuestionsBegin += entries;
      a.SectionsBegin += sections;
      t.Attempts.push_back(a);
    }
    t.Entries.insert(t.Entries.end(), o.Entries.begin(), o.Entries.end());
    t.SectionEntries.insert(t.SectionEntries.end(), o.SectionEntries.begin(),
                            o.SectionEntries.end());
    for (auto& [k, v] : o.Marks)
      t.Marks[k] += v;
    for (auto& [k, v] : o.StopReasons)
      t.StopReasons[k] += v;
    for (auto& [index, os] : o.Sections) {
      TSectionAcc& s = t.Sections[index];
      if (os.NameOrdinal < s.NameOrdinal) {
        s.Name = std::move(os.Name);
        s.NameOrdinal = os.NameOrdinal;
      }
      s.Reached += os.Reached;
      s.Drawn += os.Drawn;
      s.Answered += os.Answered;
      s.Rating += os.Rating;
      s.Max += os.Max;
      s.Percent += os.Percent;
    }
    for (auto& [index, oq] : o.Questions) {
      TQuestionAcc& q = t.Questions[index];
      q.Answered += oq.Answered;
      if (oq.HasMax) q.Max = q.HasMax ? std::max(q.Max, oq.Max) : oq.Max;
      q.HasMax = q.HasMax || oq.HasMax;
      for (auto& [k, v] : oq.Numbers)
        q.Numbers[k] += v;
      // As in Add, worked out before TextOrdinal changes, since the options and blanks below
      // depend on it.
      const bool first = oq.TextOrdinal < q.TextOrdinal;
      if (first) {
        q.TextOrdinal = oq.TextOrdinal;
        q.Section = oq.Section;
        q.Text = std::move(oq.Text);
        q.Type = std::move(oq.Type);
      }
      for (auto& [id, oo] : oq.Options) {
        auto [it, added] = q.Options.try_emplace(id, oo);
        // A new option was copied with its count, so adding the count again would double it.
        if (added) continue;
        it->second.Chosen += oo.Chosen;
        if (first) {
          it->second.Right = oo.Right;
          it->second.Text = std::move(oo.Text);
        }
      }
      for (auto& [id, ob] : oq.Blanks) {
        auto [it, added] = q.Blanks.try_emplace(id);
        // Unlike an option, a new blank starts out empty here: its type and right answer are
        // filled in now, and its counts by the loop below.
        if (added || first) {
          it->second.Type = ob.Type;
          it->second.Right = ob.Right;
        }
        for (auto& [text, n] : ob.Given)
          it->second.Given[text] += n;
      }
    }
  }
}

// Sizes each test's lists for the grand total first, so the pairwise merges append without
// reallocating each time.
void TAnalysisBuilder::Merge(std::vector<TAnalysisBuilder>& others) {
  struct TSizes {
    size_t Attempts = 0, Entries = 0, Sections = 0;
  };
  std::map<std::string, TSizes> sizes;
  auto count = [&](const TAnalysisBuilder& b) {
    for (const auto& [name, t] : b.tests_) {
      TSizes& z = sizes[name];
      z.Attempts += t.Attempts.size();
      z.Entries += t.Entries.size();
      z.Sections += t.SectionEntries.size();
    }
  };
  count(*this);
  for (const TAnalysisBuilder& o : others)
    count(o);
  for (const auto& [name, z] : sizes) {
    TTestAcc& t = tests_[name];
    t.Attempts.reserve(z.Attempts);
    t.Entries.reserve(z.Entries);
    t.SectionEntries.reserve(z.Sections);
  }
  for (TAnalysisBuilder& o : others) {
    Merge(std::move(o));
    // The merge only took a reference, so the builder still holds its lists; replacing it releases
    // them before the next is merged.
    o = TAnalysisBuilder();
  }
}

namespace {

// Whether a blank's answer fits its right attribute by the kind's own rules; empty when
// the attribute cannot be read.
std::optional<bool> RatedRight(const std::string& type, const std::string& right,
                               const std::string& input) {
  try {
    if (type == "box") return SameChoice(input, right);
    if (type == "text") {
      TTextAnswer answer;
      answer.SetRight(right);
      answer.Input = input;
      bool empty = false;
      return TTextQuest().MatchAnswer(answer, empty);
    }
    if (type == "number") {
      TNumberAnswer answer;
      answer.SetRight(right);
      answer.Input = input;
      bool notANumber = false;
      return TNumberQuest().InRange(answer, notANumber);
    }
  } catch (const std::exception&) {
  }
  // Reached for a type without a rule above and for a right attribute that threw.
  return std::nullopt;
}

std::vector<std::pair<std::string, int64_t>> ByCount(const std::map<std::string, int64_t>& m) {
  std::vector<std::pair<std::string, int64_t>> v(m.begin(), m.end());
  // The map yields its keys in order and the sort is stable, so equal counts stay in key order.
  std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second > b.second; });
  return v;
}

// Bins of ten points; a percentage under 0 (negative ratings) or over 100 gets a bin of
// its own, shown only when used.
std::vector<std::pair<std::string, int64_t>> Histogram(const std::vector<double>& percents) {
  // Slot 0 is for values under 0, slots 1 to 10 for the tens and slot 11 for values over 100.
  std::vector<std::pair<std::string, int64_t>> bins;
  bins.emplace_back("under 0", 0);
  for (int b = 0; b < 100; b += 10)
    bins.emplace_back(std::to_string(b) + "–" + std::to_string(b == 90 ? 100 : b + 9), 0);
  bins.emplace_back("over 100", 0);
  for (double p : percents) {
    // The cast comes before the division, so the tens are whole: 37.5 gives 37, then 3, then slot
    // 4, "30–39". Exactly 100 gives 10, is held to 9 and joins "90–100". Negative values are
    // sorted out first, as they cannot be cast to an unsigned type.
    size_t i = p < 0 ? 0 : p > 100 ? 11 : 1 + std::min<size_t>(9, static_cast<size_t>(p) / 10);
    ++bins[i].second;
  }
  if (bins.back().second == 0) bins.pop_back();
  if (bins.front().second == 0) bins.erase(bins.begin());
  return bins;
}

}  // namespace

TTestFigures TAnalysisBuilder::FinishTest(const std::string& name, TTestAcc& t) {
  TTestFigures f;
  f.Test = name;
  // Only the attempt records move; their offsets still fit the entry lists, which keep their
  // order.
  std::sort(t.Attempts.begin(), t.Attempts.end(),
            [](const TAttemptAcc& a, const TAttemptAcc& b) { return a.Ordinal < b.Ordinal; });
  const size_t n = t.Attempts.size();

  std::vector<double> percents, times;
  for (const TAttemptAcc& a : t.Attempts) {
    percents.push_back(a.Percent);
    times.push_back(a.Time);
    f.TimeLongest = std::max(f.TimeLongest, a.Time);
  }
  f.Percent = Describe(percents);
  f.Histogram = Histogram(percents);
  f.TimeMedian = Describe(times).Median;
  f.Marks = ByCount(t.Marks);
  f.StopReasons = ByCount(t.StopReasons);

  // Dense slots for the questions, and each section's pool: the questions seen in it.
  std::map<int32_t, size_t> slot;
  std::map<int32_t, std::vector<int32_t>> pools;
  for (const auto& [index, q] : t.Questions) {
    // The size is read before the insertion, so indexes 3, 7 and 12 get the slots 0, 1 and 2.
    slot.emplace(index, slot.size());
    pools[q.Section].push_back(index);
  }
  const size_t count = slot.size();
  std::vector<int64_t> skipped(count, 0);
  // Holding the attempt's number instead of a flag saves clearing the array between attempts.
  std::vector<int32_t> seen(count, -1);  // the attempt that last had the question
  // Calls DREW(slot, rating, skipped) once for every question attempt I drew.
  auto visit = [&](size_t i, auto&& drew) {
    const TAttemptAcc& a = t.Attempts[i];
    for (uint32_t e = a.QuestionsBegin; e < a.QuestionsBegin + a.QuestionCount; ++e) {
      const size_t s = slot[t.Entries[e].Index];
      if (seen[s] == static_cast<int32_t>(i)) continue;  // an edited file listing it twice
      seen[s] = static_cast<int32_t>(i);
      drew(s, t.Entries[e].Rating, false);
    }
    // A section that drew as many questions as it is ever seen with drew all of them: the
    // ones missing here were skipped and count with the rating 0 they added.
    for (uint32_t e = a.SectionsBegin; e < a.SectionsBegin + a.SectionCount; ++e) {
      const auto& pool = pools[t.SectionEntries[e].Index];
      // With a pool of 5, 5 drawn and 3 listed, the other two are counted as skipped. With 4 drawn
      // there is no telling which were left out, so nothing is added.
      if (static_cast<size_t>(t.SectionEntries[e].Drawn) != pool.size()) continue;
      for (int32_t index : pool) {
        const size_t s = slot[index];
        if (seen[s] == static_cast<int32_t>(i)) continue;
        seen[s] = static_cast<int32_t>(i);
        drew(s, 0, true);
      }
    }
  };
  // Every question's draws in one array, a question's together (8 bytes a draw): counted
  // first, then filled.
  struct TDraw {
    uint32_t Attempt;
    int32_t Rating;
  };
  std::vector<size_t> start(count + 1, 0);
  for (size_t i = 0; i < n; ++i)
    visit(i, [&](size_t s, int32_t, bool skip) {
      // Counted one place to the right, so the running sum below turns counts into beginnings: 3,
      // 2 and 4 draws give 0, 3, 5, 9, and the second question owns draws 3 and 4.
      ++start[s + 1];
      skipped[s] += skip;
    });
  for (size_t s = 0; s < count; ++s)
    start[s + 1] += start[s];
  std::vector<TDraw> draws(start[count]);
  // Write positions that move as the array fills; start itself must stay intact, as it bounds each
  // question's range from here on.
  std::vector<size_t> next(start.begin(), start.end() - 1);
  // The second pass must see what the first saw. Without the reset, a question drawn by a single
  // attempt would look already visited and its draw would stay unfilled.
  std::fill(seen.begin(), seen.end(), -1);
  for (size_t i = 0; i < n; ++i)
    visit(i, [&](size_t s, int32_t rating, bool) {
      draws[next[s]++] = {static_cast<uint32_t>(i), rating};
    });
  auto drewCount = [&](size_t s) { return start[s + 1] - start[s]; };
  // A question's ratings and the rests of the attempts' ratings, for the one question.
  auto column = [&](size_t s, std::vector<double>& x, std::vector<double>* rest) {
    x.clear();
    if (rest) rest->clear();
    for (size_t d = start[s]; d < start[s + 1]; ++d) {
      x.push_back(draws[d].Rating);
      // The question's own rating is taken out of the total so that it is not correlated with
      // itself: an attempt rated 17 with 2 from this question has a rest of 15.
      if (rest)
        rest->push_back(static_cast<double>(t.Attempts[draws[d].Attempt].Rating) - draws[d].Rating);
    }
  };
  std::vector<double> x, rest;

  // Alpha over the questions every attempt drew.
  std::vector<size_t> common;
  for (size_t s = 0; s < count; ++s)
    if (drewCount(s) == n) common.push_back(s);
  f.Questions = static_cast<int64_t>(count);
  f.AlphaQuestions = static_cast<int64_t>(common.size());
  // Both k - 1 and n - 1 are divisors below, so fewer than two questions or attempts leave alpha
  // unset.
  if (common.size() >= 2 && n >= 2) {
    std::vector<double> totals(n, 0);
    double itemVariance = 0, commonMax = 0;
    std::vector<char> isCommon(count, 0);
    for (size_t s : common) {
      isCommon[s] = 1;
      column(s, x, nullptr);
      itemVariance += Covariance(x, x) / static_cast<double>(n - 1);
      // Totals over the common questions only; an attempt's full rating may include questions
      // others never drew.
      for (size_t d = start[s]; d < start[s + 1]; ++d)
        totals[draws[d].Attempt] += draws[d].Rating;
    }
    for (const auto& [index, s] : slot)
      if (isCommon[s]) commonMax += t.Questions[index].Max;
    const double totalVariance = Covariance(totals, totals) / static_cast<double>(n - 1);
    if (totalVariance > 0) {
      const double k = static_cast<double>(common.size());
      // Cronbach's alpha. Four questions whose variances sum to 2, with totals of variance 5, give
      // 4/3 * (1 - 0.4) = 0.8.
      f.Alpha = k / (k - 1) * (1 - itemVariance / totalVariance);
      // The standard error in percent of the reachable rating. Totals with a deviation of 5 out of
      // 20 and an alpha of 0.84 give 25 * 0.4 = 10. The maximum with 0 keeps rounding from putting
      // a negative number under the root.
      if (commonMax > 0)
        f.Sem = std::sqrt(totalVariance) / commonMax * 100 * std::sqrt(std::max(0.0, 1 - *f.Alpha));
    }
  }

  for (const auto& [index, acc] : t.Sections) {
    TSectionFigures s;
    s.Index = index;
    s.Name = acc.Name;
    s.Reached = acc.Reached;
    s.Drawn = acc.Drawn;
    s.Answered = acc.Answered;
    // Cannot be 0: a section's entry comes into being when an attempt reaches it, which counts it.
    const double r = static_cast<double>(acc.Reached);
    s.MeanRating = acc.Rating / r;
    s.MeanMax = acc.Max / r;
    s.MeanPercent = acc.Percent / r;
    f.Sections.push_back(std::move(s));
  }

  for (const auto& [index, acc] : t.Questions) {
    const size_t s = slot[index];
    TQuestionFigures q;
    q.Index = index;
    q.Section = acc.Section;
    q.Type = acc.Type;
    q.Text = acc.Text;
    // The display number most attempts gave it (the smallest of equals).
    int64_t best = -1;
    for (const auto& [number, times] : acc.Numbers)
      if (times > best) {
        best = times;
        q.Number = number;
      }
    q.Drew = static_cast<int64_t>(drewCount(s));
    q.Skipped = skipped[s];
    // Derived from the draws, where a question listed twice in one attempt counts once, rather
    // than from the accumulated count.
    q.Answered = q.Drew - q.Skipped;
    q.Max = acc.Max;
    column(s, x, &rest);
    TDescriptive d = Describe(x);
    q.Mean = d.Mean;
    q.Sd = d.Sd;
    if (q.Mean && q.Max > 0) q.Facility = *q.Mean / q.Max * 100;
    if (auto r = Correlation(x, rest)) q.Discrimination = *r * 100;
    if (auto e = Efficiency(x, rest)) q.Efficiency = *e * 100;
    q.Flags = ReviewFlags(q);

    // The right option chosen least is the mark to beat: with right ones chosen 12 and 5 times, a
    // wrong one chosen 7 times is flagged. It needs a pass of its own, as a wrong option may
    // precede the right ones. Without any right option it stays -1 and nothing is flagged.
    int64_t leastRight = -1;
    for (const auto& [id, o] : acc.Options) {
      q.Options.push_back({id, o.Text, o.Right, o.Chosen, false});
      if (o.Right && (leastRight < 0 || o.Chosen < leastRight)) leastRight = o.Chosen;
    }
    bool optionFlag = false;
    for (TOptionFigures& o : q.Options)
      if (!o.Right && leastRight >= 0 && o.Chosen > leastRight) optionFlag = o.Flagged = true;
    for (const auto& [id, b] : acc.Blanks) {
      TBlankFigures blank;
      blank.Id = id;
      blank.Right = b.Right;
      blank.Distinct = static_cast<int64_t>(b.Given.size());
      std::vector<std::pair<std::string, int64_t>> given(b.Given.begin(), b.Given.end());
      // Ties are broken by the text, so which answers make the shown list is well defined.
      std::sort(given.begin(), given.end(), [](const auto& x, const auto& y) {
        return x.second != y.second ? x.second > y.second : x.first < y.first;
      });
      // When nobody chose rightly, -1 is raised to 0 in the comparison below, so a single wrong
      // choice is enough for the flag.
      int64_t rightCount = -1, wrongMost = 0;
      // A drop-down is rated to the end because its flag needs the counts of all choices; other
      // blanks stop once the shown answers are full.
      for (size_t i = 0; i < given.size(); ++i) {
        std::optional<bool> right = RatedRight(b.Type, b.Right, given[i].first);
        if (b.Type == "box") {
          if (right && *right) rightCount = std::max(rightCount, given[i].second);
          if (right && !*right) wrongMost = std::max(wrongMost, given[i].second);
        }
        if (i < kGivenShown)
          blank.Given.push_back({given[i].first, given[i].second, right});
        else if (b.Type != "box")
          break;
      }
      // A drop-down's wrong choice that drew more than the right one.
      if (b.Type == "box" && wrongMost > std::max<int64_t>(rightCount, 0)) optionFlag = true;
      q.Blanks.push_back(std::move(blank));
    }
    if (optionFlag) q.Flags.push_back("a wrong option was chosen more often than a right one");
    f.QuestionList.push_back(std::move(q));
  }
  return f;
}

TAnalysis TAnalysisBuilder::Finish() {
  TAnalysis result;
  result.Files = files_;
  // The pointers refer to the map's own keys, which stay put while the tests are finished.
  std::vector<std::pair<uint32_t, const std::string*>> order;
  for (const auto& [name, t] : tests_)
    order.emplace_back(t.FirstOrdinal, &name);
  std::sort(order.begin(), order.end());
  for (const auto& [ordinal, name] : order)
    result.Tests.push_back(FinishTest(*name, tests_[*name]));
  return result;
}

}  // namespace nimbrel

namespace nimbrel {

// Appends one message per failed file to ERRORS and carries on with the rest. Warnings go to
// NOTES, which may be null. THREADS of 0 means as many as the hardware offers.
TAnalysis AnalyseResultsFiles(const std::vector<std::string>& files,
                              const std::optional<std::string>& authorKeyPem,
                              std::vector<std::string>& errors, const TSealKeys& seals,
                              std::vector<std::string>* notes, unsigned threads) {
  xmlInitParser();  // once, before the readers parse at the same time
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Never more threads than files, but at least one, as builders[0] is used even for an empty
  // list.
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, files.size())));
  // One builder per thread, so adding needs no lock; only the message lists are shared.
  std::vector<TAnalysisBuilder> builders(threads);
  // Only the files that failed or warned, by their place; most have nothing to say.
  std::mutex mutex;
  std::vector<std::pair<size_t, std::string>> failures, warnings;
  std::atomic<size_t> next{0};
  auto work = [&](TAnalysisBuilder& builder) {
    // The atomic counter gives out each place once, and a thread that finishes early simply takes
    // the next file.
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      const std::string& file = files[i];
      try {
        TAttempt attempt;
        try {
          TResultsFileContent content = OpenResultsFile(file, authorKeyPem, false, seals);
          if (content.Seal.State == TSealState::Broken)
            throw std::runtime_error(file + ": " + content.Seal.Text +
                                     "; left out of the analysis");
          if (!content.Warnings.empty()) {
            std::lock_guard<std::mutex> lock(mutex);
            for (std::string& w : content.Warnings)
              warnings.emplace_back(i, std::move(w));
          }
          attempt = ReadAttempt(content.Document);
        } catch (const std::exception& e) {
          std::string message = e.what();
          // Puts the file's name in front unless the message already begins with it.
          if (message.rfind(file + ":", 0) != 0) message = file + ": " + message;
          throw std::runtime_error(message);
        }
        // Reached only when the whole file was read, so a failed one leaves no partial sums
        // behind.
        builder.Add(attempt, static_cast<uint32_t>(i));
      } catch (const std::exception& e) {
        // Nothing may escape here: an exception leaving a thread's function ends the program.
        std::lock_guard<std::mutex> lock(mutex);
        failures.emplace_back(i, e.what());
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back(work, std::ref(builders[t]));
  // The calling thread works too, which is why the loop above starts one thread fewer.
  work(builders[0]);
  // The builders and message lists are read without the lock from here on, so the threads must be
  // done first.
  for (std::thread& t : pool)
    t.join();
  TAnalysisBuilder all;
  all.Merge(builders);
  auto byFile = [](const auto& x, const auto& y) { return x.first < y.first; };
  // Threads finish in no fixed order. Sorting by place restores the input order, and the stable
  // sort keeps several warnings of one file in sequence.
  std::stable_sort(failures.begin(), failures.end(), byFile);
  std::stable_sort(warnings.begin(), warnings.end(), byFile);
  for (auto& [i, message] : failures)
    errors.push_back(std::move(message));
  if (notes)
    for (auto& [i, message] : warnings)
      notes->push_back(std::move(message));
  return all.Finish();
}

}  // namespace nimbrel
