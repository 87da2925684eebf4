/*
 * Turns a finished analysis into three strings: a text summary, a CSV table and a JSON document.
 * All three walk the tests and their questions in the order given; the JSON goes further down,
 * into sections, options and blanks. Figure does the rounding for the summary and, through
 * CsvNumber, for the CSV, while the JSON formats its own numbers with more digits. The JSON is
 * appended piece by piece through a small writer that remembers whether a comma is due, so calls
 * to it must come in document order with matching brackets. An undefined figure becomes a dash in
 * the summary, an empty cell in the CSV and null in the JSON.
 */
#include "results/AnalysisOutput.h"

#include <cmath>
#include <cstdio>

#include "results/ResultsTable.h"

namespace nimbrel {

std::string Figure(const std::optional<double>& value, int digits) {
  if (!value || !std::isfinite(*value)) return "—";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, *value);
  std::string s = buf;
  // Drops the sign of a value that rounds to zero: -0.04 with one digit prints as "-0.0" and
  // becomes "0.0", while -0.06 stays "-0.1". For an unsigned zero substr(0) changes nothing.
  if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) s = s.substr(s[0] == '-');
  return s;
}

std::string Duration(double seconds) {
  // Rounding before the split keeps the seconds below 60: 59.5 becomes 60 and prints as 0:01:00.
  // 3725.4 gives 1:02:05. Hours are not wrapped at 24.
  const long s = std::lround(seconds);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

namespace {

std::string QuestionName(const TQuestionFigures& q) {
  std::string name = "question " + std::to_string(q.Index + 1) + " of the test";
  if (q.Number > 0) name += " (shown as " + std::to_string(q.Number) + ")";
  return name;
}

// Lists the pairs in the order given, with emptyName in place of a blank name: {"5", 3}, {"", 1}
// with "no mark" gives "5 3, no mark 1".
std::string Counts(const std::vector<std::pair<std::string, int64_t>>& counts,
                   const char* emptyName) {
  std::string out;
  for (const auto& [name, n] : counts)
    out += (out.empty() ? "" : ", ") + (name.empty() ? std::string(emptyName) : name) + " " +
           std::to_string(n);
  return out;
}

}  // namespace

std::string AnalysisSummary(const TAnalysis& a) {
  std::string out;
  for (const TTestFigures& t : a.Tests) {
    const TDescriptive& p = t.Percent;
    out += (t.Test.empty() ? std::string("(a test without a name)") : t.Test) + ": " +
           std::to_string(p.N) + (p.N == 1 ? " attempt\n" : " attempts\n");
    out += "  percentage: mean " + Figure(p.Mean) + ", median " + Figure(p.Median) + ", sd " +
           Figure(p.Sd) + ", min " + Figure(p.Min, 0) + ", max " + Figure(p.Max, 0) +
           "; skewness " + Figure(p.Skewness, 2) + ", kurtosis " + Figure(p.Kurtosis, 2) + "\n";
    out += "  Cronbach's alpha " + Figure(t.Alpha, 2) + ", standard error of measurement " +
           Figure(t.Sem) + " points";
    // The note appears just when alpha rests on fewer questions than the test has, so the reader
    // does not take it for the whole test.
    if (t.AlphaQuestions < t.Questions)
      out += ", over the " + std::to_string(t.AlphaQuestions) + " of " +
             std::to_string(t.Questions) + " questions every attempt drew";
    out += "\n  time used: median " + (t.TimeMedian ? Duration(*t.TimeMedian) : "—") +
           ", longest " + Duration(t.TimeLongest) + "\n";
    out += "  stop reasons: " + Counts(t.StopReasons, "not stopped") + "\n";
    out += "  marks: " + Counts(t.Marks, "no mark") + "\n";
    size_t flagged = 0;
    for (const TQuestionFigures& q : t.QuestionList)
      flagged += !q.Flags.empty();
    out += "  questions: " + std::to_string(t.QuestionList.size()) +
           ", flagged for review: " + std::to_string(flagged) + "\n";
    for (const TQuestionFigures& q : t.QuestionList) {
      if (q.Flags.empty()) continue;
      out += "    " + QuestionName(q) + " \"" + q.Text + "\": facility " + Figure(q.Facility) +
             " %, discrimination " + Figure(q.Discrimination) + " %\n";
      for (const std::string& f : q.Flags)
        out += "      - " + f + "\n";
    }
  }
  return out;
}

namespace {

std::string CsvNumber(const std::optional<double>& v, int digits = 2) {
  // The finite check is repeated because Figure would return its dash for NaN or infinity, which
  // would put text into a number column.
  return v && std::isfinite(*v) ? Figure(v, digits) : "";
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : separator) + p;
  return out;
}

}  // namespace

std::string AnalysisCsv(const TAnalysis& a) {
  // A hex escape takes in as many hex digits as follow it. The "t" of "test" ends \xBF properly; a
  // first heading starting with a letter from a to f would be swallowed, and would need a split
  // literal.
  std::string csv =
      "\xEF\xBB\xBFtest,question in test,shown as,section,type,text,drew,answered,skipped,"
      "mean rating,maximum rating,facility %,standard deviation,discrimination %,"
      "discriminative efficiency %,flags\r\n";
  for (const TTestFigures& t : a.Tests) {
    for (const TQuestionFigures& q : t.QuestionList) {
      // The cells must stay in the order of the header above. Free text goes through
      // SpreadsheetText first and CsvField last, so the quoting covers whatever the guard changed.
      // q.Type is written as it is and must not hold a comma, quote or line break.
      std::vector<std::string> cells = {
          CsvField(SpreadsheetText(t.Test)),
          std::to_string(q.Index + 1),
          std::to_string(q.Number),
          std::to_string(q.Section + 1),
          q.Type,
          CsvField(SpreadsheetText(q.Text)),
          std::to_string(q.Drew),
          std::to_string(q.Answered),
          std::to_string(q.Skipped),
          CsvNumber(q.Mean),
          std::to_string(q.Max),
          CsvNumber(q.Facility, 1),
          CsvNumber(q.Sd),
          CsvNumber(q.Discrimination, 1),
          CsvNumber(q.Efficiency, 1),
          CsvField(SpreadsheetText(Join(q.Flags, "; "))),
      };
      csv += Join(cells, ",") + "\r\n";
    }
  }
  return csv;
}

namespace {

// A JSON writer for the few shapes the analysis needs.
class TJson {
 public:
  std::string Text;

  void Open(char bracket) {
    Separate();
    Text += bracket;
    first_ = true;
  }
  void Close(char bracket) {
    Text += bracket;
    first_ = false;
  }
  void Key(const std::string& key) {
    Separate();
    String(key);
    Text += ':';
    first_ = true;
  }
  void Value(const std::string& s) {
    Separate();
    String(s);
  }
  void Value(int64_t v) {
    Separate();
    Text += std::to_string(v);
  }
  void Value(bool v) {
    Separate();
    Text += v ? "true" : "false";
  }
  void Value(const std::optional<double>& v) {
    Separate();
    // JSON has no way to write NaN or infinity, so they become null like a missing value. Others
    // keep up to twelve significant digits: two thirds of 100 is written as 66.6666666667.
    if (!v || !std::isfinite(*v)) {
      Text += "null";
      return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", *v);
    Text += buf;
  }
  void Value(const std::optional<bool>& v) {
    Separate();
    Text += !v ? "null" : *v ? "true" : "false";
  }
  template <class T>
  void Field(const std::string& key, const T& v) {
    Key(key);
    Value(v);
  }
  // Converts to std::string first, because a bare const char* passed to Value would pick the bool
  // overload and be written as true.
  void Field(const std::string& key, const char* v) { Field(key, std::string(v)); }
  // Widened explicitly: an int32_t converts equally well to int64_t and to bool, so the call to
  // Value would be ambiguous.
  void Field(const std::string& key, int32_t v) { Field(key, static_cast<int64_t>(v)); }
  void Counts(const std::string& key, const std::vector<std::pair<std::string, int64_t>>& v) {
    Key(key);
    Open('[');
    for (const auto& [name, n] : v) {
      Open('{');
      Field("value", name);
      Field("count", n);
      Close('}');
    }
    Close(']');
  }

 private:
  void Separate() {
    if (!first_) Text += ',';
    first_ = false;
  }
  void String(const std::string& s) {
    Text += '"';
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        Text += '\\';
        Text += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        Text += buf;
      } else {
        Text += static_cast<char>(c);
      }
    }
    Text += '"';
  }
  // True right after an opening bracket or a key, where no comma may stand. One flag is enough for
  // any depth, with no stack: Close sets it to false, because the container around the closed one
  // then holds at least one item.
  bool first_ = true;
};

}  // namespace

std::string AnalysisJson(const TAnalysis& a) {
  TJson j;
  j.Open('{');
  j.Field("attempts", a.Files);
  j.Key("tests");
  j.Open('[');
  for (const TTestFigures& t : a.Tests) {
    j.Open('{');
    j.Field("test", t.Test);
    j.Key("percent");
    j.Open('{');
    j.Field("attempts", t.Percent.N);
    j.Field("mean", t.Percent.Mean);
    j.Field("median", t.Percent.Median);
    j.Field("sd", t.Percent.Sd);
    j.Field("min", t.Percent.Min);
    j.Field("max", t.Percent.Max);
    j.Field("skewness", t.Percent.Skewness);
    j.Field("kurtosis", t.Percent.Kurtosis);
    j.Close('}');
    j.Counts("histogram", t.Histogram);
    j.Counts("marks", t.Marks);
    j.Counts("stop_reasons", t.StopReasons);
    j.Field("alpha", t.Alpha);
    j.Field("sem", t.Sem);
    j.Field("alpha_questions", t.AlphaQuestions);
    j.Field("questions_seen", t.Questions);
    j.Field("time_median", t.TimeMedian);
    j.Field("time_longest", t.TimeLongest);
    j.Key("sections");
    j.Open('[');
    for (const TSectionFigures& s : t.Sections) {
      j.Open('{');
      // Ids keep the zero-based indexes of the analysis, while the summary and the CSV add 1 to
      // the same values for readers.
      j.Field("id", s.Index);
      j.Field("name", s.Name);
      j.Field("reached", s.Reached);
      j.Field("drawn", s.Drawn);
      j.Field("answered", s.Answered);
      j.Field("mean_rating", s.MeanRating);
      j.Field("mean_max", s.MeanMax);
      j.Field("mean_percent", s.MeanPercent);
      j.Close('}');
    }
    j.Close(']');
    j.Key("questions");
    j.Open('[');
    for (const TQuestionFigures& q : t.QuestionList) {
      j.Open('{');
      j.Field("id", q.Index);
      j.Field("number", q.Number);
      j.Field("section", q.Section);
      j.Field("type", q.Type);
      j.Field("text", q.Text);
      j.Field("drew", q.Drew);
      j.Field("answered", q.Answered);
      j.Field("skipped", q.Skipped);
      j.Field("mean", q.Mean);
      j.Field("max", q.Max);
      j.Field("facility", q.Facility);
      j.Field("sd", q.Sd);
      j.Field("discrimination", q.Discrimination);
      j.Field("efficiency", q.Efficiency);
      j.Key("flags");
      j.Open('[');
      for (const std::string& f : q.Flags)
        j.Value(f);
      j.Close(']');
      j.Key("options");
      j.Open('[');
      for (const TOptionFigures& o : q.Options) {
        j.Open('{');
        j.Field("id", o.Id);
        j.Field("text", o.Text);
        j.Field("right", o.Right);
        j.Field("chosen", o.Chosen);
        j.Field("flagged", o.Flagged);
        j.Close('}');
      }
      j.Close(']');
      j.Key("blanks");
      j.Open('[');
      for (const TBlankFigures& b : q.Blanks) {
        j.Open('{');
        j.Field("id", b.Id);
        j.Field("right", b.Right);
        j.Field("distinct", b.Distinct);
        j.Key("given");
        j.Open('[');
        for (const TGivenAnswer& g : b.Given) {
          j.Open('{');
          j.Field("text", g.Text);
          j.Field("count", g.Count);
          j.Field("right", g.Right);
          j.Close('}');
        }
        j.Close(']');
        j.Close('}');
      }
      j.Close(']');
      j.Close('}');
    }
    j.Close(']');
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  return j.Text + "\n";
}

}  // namespace nimbrel
