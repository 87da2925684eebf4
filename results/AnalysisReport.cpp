// The item analysis as one standalone HTML page. The plots are SVG drawn here; every plot
// has its figures in a table as well, so nothing is shown only as a picture.
#include <algorithm>
#include <cmath>

#include "results/AnalysisOutput.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

// Goes into the page's style element unescaped. Class names such as n, flagged, flag, right, wrap
// and answers are written out by TestPart, so renaming one means changing both places. The print
// rules start later tests on a new page and let wide tables spill instead of scroll.
const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 16px; line-height: 1.45;
  color: #1a1a1a; background: #fff; margin: 0 auto; max-width: 1280px; padding: 0 16px 32px; }
h1 { font-size: 1.7em; margin: 24px 0 4px; }
h2 { font-size: 1.4em; margin: 36px 0 8px; border-bottom: 2px solid #2a4d7a; padding-bottom: 4px; }
h3 { font-size: 1.15em; margin: 24px 0 8px; }
h4 { font-size: 1em; margin: 20px 0 6px; }
table { border-collapse: collapse; margin: 8px 0 16px; }
th, td { border: 1px solid #b8bec6; padding: 4px 8px; text-align: left; vertical-align: top; }
thead th { background: #e8edf3; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.flagged td { background: #fff1e6; }
table.questions td.text { min-width: 13em; }
table.questions .flag { min-width: 13em; }
table.questions thead th { font-size: 0.9em; }
.flag { color: #8a2b00; font-weight: bold; }
.right { color: #145c22; font-weight: bold; }
.note { color: #444; }
figure { margin: 12px 0 20px; }
figcaption { font-size: 0.9em; color: #333; margin-top: 4px; }
svg { max-width: 100%; height: auto; }
.wrap { overflow-x: auto; }
.wrap:focus-visible { outline: 3px solid #2a4d7a; outline-offset: 2px; }
@media print {
  body { max-width: none; font-size: 11pt; padding: 0; }
  section.test { break-before: page; }
  section.test:first-of-type { break-before: auto; }
  figure, tr, .answers { break-inside: avoid; }
  h2, h3, h4 { break-after: avoid; }
  .wrap { overflow: visible; }
  table.questions { font-size: 8.5pt; width: 100%; }
  table.questions td.text { min-width: 10em; }
  th, td { padding: 2px 4px; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// Names, question texts and answers from the analysis pass through this on their way into markup.
// Anything added to the page from there needs the same treatment.
std::string E(std::string_view text) {
  return EscapeXml(text);
}

// Used for SVG coordinates. Going through Figure also turns a rounded "-0.0" into "0.0", but a
// value that is not finite would come out as a dash, which is no valid coordinate.
std::string Num(double v, int digits = 1) {
  return Figure(v, digits);
}

// A bar chart of counts, vertical bars with their labels below.
std::string BarChart(const std::string& id, const std::string& title,
                     const std::vector<std::pair<std::string, int64_t>>& bars,
                     const std::string& xLabel) {
  const int width = 640, height = 260, left = 48, bottom = 56, top = 24;
  // Starting at 1 instead of 0 keeps the height division below defined when there are bars but all
  // their counts are zero.
  int64_t most = 1;
  for (const auto& b : bars)
    most = std::max(most, b.second);
  const double plotH = height - bottom - top;
  // Shares the 584 units right of the axis evenly among the bars. Ten bars get 58.4 each, of which
  // the bar takes 76 % and the gaps on its two sides 12 % each. An empty list must not reach the
  // division.
  const double slot = bars.empty() ? 1 : static_cast<double>(width - left - 8) / bars.size();
  // The id ties the drawing to its title for screen readers through aria-labelledby, so it has to
  // be unique in the whole page, not just within one test.
  std::string svg = "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" width=\"" + std::to_string(width) + "\" role=\"img\" aria-labelledby=\"" +
                    id + "\"><title id=\"" + id + "\">" + E(title) + "</title>";
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + Num(top + plotH, 0) + "\" x2=\"" +
         std::to_string(width - 8) + "\" y2=\"" + Num(top + plotH, 0) + "\" stroke=\"#333\"/>";
  for (size_t i = 0; i < bars.size(); ++i) {
    // The highest count fills the plot height of 180, and the rest scale to it: 3 where the most
    // is 4 gives 135. As y grows downwards in SVG, that bar starts at 24 + 180 - 135 = 69.
    const double h = plotH * static_cast<double>(bars[i].second) / static_cast<double>(most);
    const double x = left + slot * i + slot * 0.12, w = slot * 0.76;
    svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(top + plotH - h) + "\" width=\"" + Num(w) +
           "\" height=\"" + Num(h) + "\" fill=\"#2a4d7a\"/>";
    // The count stands 5 units above its bar. The top margin of 24 leaves room for it even over
    // the tallest bar, where it lands at y = 19.
    svg += "<text x=\"" + Num(x + w / 2) + "\" y=\"" + Num(top + plotH - h - 5) +
           "\" text-anchor=\"middle\" font-size=\"13\" fill=\"#1a1a1a\">" +
           std::to_string(bars[i].second) + "</text>";
    std::string label = bars[i].first.empty() ? "—" : bars[i].first;
    svg += "<text x=\"" + Num(x + w / 2) + "\" y=\"" + Num(top + plotH + 18) +
           "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#1a1a1a\">" + E(label) + "</text>";
  }
  svg += "<text x=\"" + std::to_string((width + left) / 2) + "\" y=\"" +
         std::to_string(height - 8) + "\" text-anchor=\"middle\" font-size=\"13\" " +
         "fill=\"#1a1a1a\">" + E(xLabel) + "</text></svg>";
  return svg;
}

// Facility across, discrimination up; the flag limits drawn as dashed lines.
std::string Scatter(const std::string& id, const TTestFigures& t) {
  const int width = 640, height = 420, left = 56, right = 16, top = 16, bottom = 48;
  const double pw = width - left - right, ph = height - top - bottom;
  // Facility from 0 to 100 spans the 568 units of plot width, so 50 lands at 56 + 284 = 340.
  // Clamping pins a value outside the scale to the frame.
  auto X = [&](double f) { return left + pw * std::clamp(f, 0.0, 100.0) / 100; };
  // Discrimination runs from -100 to 100 and is turned over because SVG counts y downwards: 100 is
  // at 16, 0 at 194 and -100 at 372.
  auto Y = [&](double d) { return top + ph * (100 - std::clamp(d, -100.0, 100.0)) / 200; };
  std::string svg = "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" width=\"" + std::to_string(width) + "\" role=\"img\" aria-labelledby=\"" +
                    id + "\"><title id=\"" + id +
                    "\">Facility against discrimination per question</title>";
  svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
         Num(pw) + "\" height=\"" + Num(ph) + "\" fill=\"none\" stroke=\"#333\"/>";
  auto line = [&](double x1, double y1, double x2, double y2, const char* extra) {
    svg += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
           Num(y2) + "\" " + extra + "/>";
  };
  // These limits, and the 20 below, are plain numbers that the figure caption in TestPart repeats
  // in words. Moving a line means changing the caption as well.
  for (double f : {10.0, 90.0})
    line(X(f), top, X(f), top + ph, "stroke=\"#8a2b00\" stroke-dasharray=\"5 4\"");
  line(left, Y(20), left + pw, Y(20), "stroke=\"#8a2b00\" stroke-dasharray=\"5 4\"");
  line(left, Y(0), left + pw, Y(0), "stroke=\"#777\"");
  auto label = [&](double x, double y, const std::string& text, const char* anchor) {
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor +
           "\" font-size=\"12\" fill=\"#1a1a1a\">" + E(text) + "</text>";
  };
  for (int f = 0; f <= 100; f += 20)
    label(X(f), top + ph + 16, std::to_string(f), "middle");
  // The extra 4 lowers the text baseline so that the digits sit centred on their level, since y
  // places the bottom of the text and not its middle.
  for (int d = -100; d <= 100; d += 50)
    label(left - 6, Y(d) + 4, std::to_string(d), "end");
  label(left + pw / 2, height - 8, "facility, %", "middle");
  // The text has no x or y of its own: it is moved to (14, 194) and then turned about that point,
  // which keeps it centred along the vertical axis.
  svg += "<text transform=\"translate(14 " + Num(top + ph / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\" fill=\"#1a1a1a\">"
         "discrimination, %</text>";
  for (const TQuestionFigures& q : t.QuestionList) {
    // Without a facility there is no place on the horizontal axis, so the question gets no point;
    // its row in the table still shows it.
    if (!q.Facility) continue;
    // An undefined discrimination is drawn on the zero line and looks like a true 0 there. The
    // table tells the two apart, as it prints a dash for the undefined one.
    const double x = X(*q.Facility), y = Y(q.Discrimination.value_or(0));
    const std::string n = std::to_string(q.Index + 1);
    // Flagged questions differ in shape as well as colour, so they can be told apart in a print
    // without colour. Subtracting 5 centres the 10 x 10 square on the same point a circle would
    // have.
    if (q.Flags.empty())
      svg += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"5\" fill=\"#2a4d7a\"/>";
    else
      svg += "<rect x=\"" + Num(x - 5) + "\" y=\"" + Num(y - 5) +
             "\" width=\"10\" height=\"10\" fill=\"#c2410c\"/>";
    label(x + 8, y - 6, n, "start");
  }
  return svg + "</svg>";
}

// One horizontal bar per option; right ones green, flagged wrong ones orange.
std::string OptionBars(const std::string& id, const std::string& title,
                       const std::vector<std::pair<std::string, int64_t>>& rows,
                       const std::vector<int>& kinds) {
  const int width = 640, left = 220, rowH = 26;
  // The height grows with the list: four options give 4 * 26 + 12 = 116, with 6 units of margin
  // above and below.
  const int height = static_cast<int>(rows.size()) * rowH + 12;
  int64_t most = 1;
  for (const auto& r : rows)
    most = std::max(most, r.second);
  std::string svg = "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" width=\"" + std::to_string(width) + "\" role=\"img\" aria-labelledby=\"" +
                    id + "\"><title id=\"" + id + "\">" + E(title) + "</title>";
  // Indexed by kinds: 0 is a plain wrong option, 1 a right one, 2 a flagged wrong one. kinds must
  // hold one such value for each row, as neither its length nor its values are checked.
  static const char* fills[] = {"#6b7280", "#15803d", "#c2410c"};
  for (size_t i = 0; i < rows.size(); ++i) {
    const double y = 6 + static_cast<double>(i) * rowH;
    // The longest bar gets 640 - 220 - 60 = 360 units. The 60 held back on the right leaves room
    // for the count printed after the bar.
    const double w = (width - left - 60) * static_cast<double>(rows[i].second) / most;
    std::u32string cp = ToCodePoints(rows[i].first);
    // Counting and cutting by code point avoids splitting a UTF-8 sequence. Up to 28 characters
    // stay whole; a longer text becomes 27 plus the ellipsis. The full text is in the table beside
    // the chart.
    std::string name = cp.size() > 28 ? FromCodePoints(cp.substr(0, 27)) + "…" : rows[i].first;
    svg += "<text x=\"" + std::to_string(left - 8) + "\" y=\"" + Num(y + 16) +
           "\" text-anchor=\"end\" font-size=\"13\" fill=\"#1a1a1a\">" + E(name) + "</text>";
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + Num(y + 3) + "\" width=\"" + Num(w) +
           "\" height=\"18\" fill=\"" + fills[kinds[i]] + "\"/>";
    svg += "<text x=\"" + Num(left + w + 6) + "\" y=\"" + Num(y + 16) +
           "\" font-size=\"13\" fill=\"#1a1a1a\">" + std::to_string(rows[i].second) + "</text>";
  }
  return svg + "</svg>";
}

// Puts both strings in unescaped, since the value for alpha carries a span of its own. Callers
// must escape outside text first, as the stop reasons below do.
std::string Row(const std::string& head, const std::string& value) {
  return "<tr><th scope=\"row\">" + head + "</th><td class=\"n\">" + value + "</td></tr>";
}

std::string TestPart(const TTestFigures& t, size_t number) {
  // Prefix for the ids of this test: number 1 gives t1 for the heading, then t1-hist, t1-marks,
  // t1-scatter and t1-q0. Sharing a number between two tests would make their ids clash.
  const std::string p = "t" + std::to_string(number);
  const std::string name = t.Test.empty() ? "(a test without a name)" : t.Test;
  std::string h = "<section class=\"test\" aria-labelledby=\"" + p + "\"><h2 id=\"" + p + "\">" +
                  E(name) + "</h2>";
  const TDescriptive& d = t.Percent;
  h += "<h3>The test</h3><table><caption class=\"note\">Percentages of the attempts</caption>"
       "<tbody>";
  h += Row("Attempts", std::to_string(d.N)) + Row("Mean, %", Figure(d.Mean)) +
       Row("Median, %", Figure(d.Median)) + Row("Standard deviation", Figure(d.Sd)) +
       Row("Lowest, %", Figure(d.Min, 0)) + Row("Highest, %", Figure(d.Max, 0)) +
       Row("Skewness", Figure(d.Skewness, 2)) + Row("Kurtosis (excess)", Figure(d.Kurtosis, 2));
  std::string alpha = Figure(t.Alpha, 2);
  if (t.AlphaQuestions < t.Questions)
    alpha += " <span class=\"note\">(over the " + std::to_string(t.AlphaQuestions) + " of " +
             std::to_string(t.Questions) + " questions every attempt drew)</span>";
  h += Row("Cronbach's alpha", alpha) +
       Row("Standard error of measurement, points", Figure(t.Sem)) +
       Row("Time used, median", t.TimeMedian ? Duration(*t.TimeMedian) : "—") +
       Row("Time used, longest", Duration(t.TimeLongest));
  for (const auto& [reason, n] : t.StopReasons)
    h += Row("Stopped: " + E(reason.empty() ? "not stopped" : reason), std::to_string(n));
  h += "</tbody></table>";

  h += "<figure>" +
       BarChart(p + "-hist", "Attempts by percentage", t.Histogram, "percentage of the attempt") +
       "<figcaption>Attempts by percentage, in bins of ten points.</figcaption></figure>";
  // The wide tables sit in a focusable, named region so that they can also be scrolled from the
  // keyboard; without tabindex the focus outline in kStyle would have nothing to apply to.
  h += "<h3>Marks</h3><div class=\"wrap\" tabindex=\"0\" role=\"region\" "
       "aria-label=\"Marks\"><table><thead><tr><th scope=\"col\">Mark</th>"
       "<th scope=\"col\" class=\"n\">Attempts</th></tr></thead><tbody>";
  for (const auto& [mark, n] : t.Marks)
    h += "<tr><td>" + E(mark.empty() ? "(no mark)" : mark) + "</td><td class=\"n\">" +
         std::to_string(n) + "</td></tr>";
  h += "</tbody></table></div><figure>" +
       BarChart(p + "-marks", "Attempts by mark", t.Marks, "mark") +
       "<figcaption>Attempts by mark.</figcaption></figure>";

  h += "<h3>Sections</h3><div class=\"wrap\" tabindex=\"0\" role=\"region\" "
       "aria-label=\"Sections\"><table><thead><tr><th scope=\"col\">Section</th>"
       "<th scope=\"col\" class=\"n\">Attempts reaching it</th><th scope=\"col\" "
       "class=\"n\">Questions drawn</th><th scope=\"col\" class=\"n\">Answered</th>"
       "<th scope=\"col\" class=\"n\">Mean rating</th><th scope=\"col\" class=\"n\">Mean "
       "maximum</th><th scope=\"col\" class=\"n\">Mean %</th></tr></thead><tbody>";
  for (const TSectionFigures& s : t.Sections)
    h += "<tr><th scope=\"row\">" + std::to_string(s.Index + 1) +
         (s.Name.empty() ? "" : ". " + E(s.Name)) + "</th><td class=\"n\">" +
         std::to_string(s.Reached) + "</td><td class=\"n\">" + std::to_string(s.Drawn) +
         "</td><td class=\"n\">" + std::to_string(s.Answered) + "</td><td class=\"n\">" +
         Figure(s.MeanRating, 2) + "</td><td class=\"n\">" + Figure(s.MeanMax, 2) +
         "</td><td class=\"n\">" + Figure(s.MeanPercent) + "</td></tr>";
  h += "</tbody></table></div>";

  h += "<h3>Questions</h3><div class=\"wrap\" tabindex=\"0\" role=\"region\" "
       "aria-label=\"Questions\"><table class=\"questions\"><thead><tr>"
       "<th scope=\"col\">Question</th><th scope=\"col\">Text</th><th scope=\"col\" "
       "class=\"n\">Drew</th><th scope=\"col\" class=\"n\">Answered</th><th scope=\"col\" "
       "class=\"n\">Skipped</th><th scope=\"col\" class=\"n\">Mean / max</th><th scope=\"col\" "
       "class=\"n\">Facility %</th><th scope=\"col\" class=\"n\">SD</th><th scope=\"col\" "
       "class=\"n\">Discrimination %</th><th scope=\"col\" class=\"n\">Efficiency %</th>"
       "<th scope=\"col\">Review</th></tr></thead><tbody>";
  for (const TQuestionFigures& q : t.QuestionList) {
    std::string flags;
    for (const std::string& f : q.Flags)
      flags += "<div class=\"flag\">" + E(f) + "</div>";
    // The std::string around the first literal is needed, because + does not join two plain
    // character pointers. The same holds for the option rows below.
    h += std::string("<tr") + (q.Flags.empty() ? "" : " class=\"flagged\"") +
         "><th scope=\"row\">" + std::to_string(q.Index + 1) +
         (q.Number > 0 ? " <span class=\"note\">(shown as " + std::to_string(q.Number) + ")</span>"
                       : "") +
         "</th><td class=\"text\">" + E(q.Text) + "</td><td class=\"n\">" + std::to_string(q.Drew) +
         "</td><td class=\"n\">" + std::to_string(q.Answered) + "</td><td class=\"n\">" +
         std::to_string(q.Skipped) + "</td><td class=\"n\">" + Figure(q.Mean, 2) + " / " +
         std::to_string(q.Max) + "</td><td class=\"n\">" + Figure(q.Facility) +
         "</td><td class=\"n\">" + Figure(q.Sd, 2) + "</td><td class=\"n\">" +
         Figure(q.Discrimination) + "</td><td class=\"n\">" + Figure(q.Efficiency) + "</td><td>" +
         (flags.empty() ? "—" : flags) + "</td></tr>";
  }
  h += "</tbody></table></div>";
  h += "<figure>" + Scatter(p + "-scatter", t) +
       "<figcaption>Facility against discrimination, one point per question, labelled with its "
       "place in the test; squares are flagged for review. The dashed lines are the limits of "
       "the flags: facility 10 % and 90 %, discrimination 20 %.</figcaption></figure>";

  h += "<h3>Answers</h3>";
  for (const TQuestionFigures& q : t.QuestionList) {
    // Questions with neither options nor blanks have no answers to break down and appear just in
    // the table and the plot above.
    if (q.Options.empty() && q.Blanks.empty()) continue;
    const std::string qid = p + "-q" + std::to_string(q.Index);
    h += "<div class=\"answers\"><h4>Question " + std::to_string(q.Index + 1) + ": " + E(q.Text) +
         "</h4>";
    if (!q.Options.empty()) {
      std::vector<std::pair<std::string, int64_t>> rows;
      std::vector<int> kinds;
      h += "<table><thead><tr><th scope=\"col\">Option</th><th scope=\"col\">Text</th>"
           "<th scope=\"col\">Right</th><th scope=\"col\" class=\"n\">Chosen</th></tr></thead>"
           "<tbody>";
      for (const TOptionFigures& o : q.Options) {
        rows.emplace_back(std::to_string(o.Id + 1) + (o.Text.empty() ? "" : ". " + o.Text),
                          o.Chosen);
        // Right is tested before Flagged, so an option with both set counts as right. The table
        // cell below tests in the same order, which keeps the chart colour and the wording in
        // step.
        kinds.push_back(o.Right ? 1 : o.Flagged ? 2 : 0);
        h += std::string("<tr") + (o.Flagged ? " class=\"flagged\"" : "") + "><th scope=\"row\">" +
             std::to_string(o.Id + 1) + "</th><td>" + E(o.Text) + "</td><td>" +
             (o.Right     ? "<span class=\"right\">right</span>"
              : o.Flagged ? "<span class=\"flag\">wrong, chosen more than a right one</span>"
                          : "wrong") +
             "</td><td class=\"n\">" + std::to_string(o.Chosen) + "</td></tr>";
      }
      h += "</tbody></table><figure>" +
           OptionBars(qid,
                      "Attempts choosing each option of question " + std::to_string(q.Index + 1),
                      rows, kinds) +
           "<figcaption>Attempts choosing each option: green the right ones, orange a wrong one "
           "chosen more often than a right one.</figcaption></figure>";
    }
    // Distinct is printed as the analysis gives it, not taken from the length of Given, so the
    // caption stands on its own whatever number of rows follows.
    for (const TBlankFigures& b : q.Blanks) {
      h += "<table><caption class=\"note\">Blank " + std::to_string(b.Id + 1) +
           ", right: " + E(b.Right) + "; " + std::to_string(b.Distinct) +
           " different answers given</caption><thead><tr><th scope=\"col\">Answer given</th>"
           "<th scope=\"col\" class=\"n\">Attempts</th><th scope=\"col\">Rated</th></tr></thead>"
           "<tbody>";
      // Right has three states: no value prints a dash, and only a present false prints "wrong".
      // Testing *g.Right without the first check would read an empty optional.
      for (const TGivenAnswer& g : b.Given)
        h += "<tr><td>" + E(g.Text) + "</td><td class=\"n\">" + std::to_string(g.Count) +
             "</td><td>" +
             (!g.Right   ? "—"
              : *g.Right ? "<span class=\"right\">right</span>"
                         : "wrong") +
             "</td></tr>";
      h += "</tbody></table>";
    }
    h += "</div>";
  }
  return h + "</section>";
}

}  // namespace

std::string AnalysisHtml(const TAnalysis& a) {
  std::string title = "Item analysis";
  // The name joins the title just when there is a single test and it has one; otherwise the
  // general title stands alone and the names appear in the section headings.
  if (a.Tests.size() == 1 && !a.Tests[0].Test.empty()) title += " — " + a.Tests[0].Test;
  // The policy in the head lets the browser use inline styles and data: images and nothing else. A
  // script, web font or linked stylesheet added to the page would be blocked until the policy is
  // changed too.
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\"><meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\"><title>" +
      E(title) + "</title><style>" + kStyle + "</style></head><body><header><h1>" + E(title) +
      "</h1><p>" + std::to_string(a.Files) + (a.Files == 1 ? " attempt" : " attempts") + " of " +
      std::to_string(a.Tests.size()) + (a.Tests.size() == 1 ? " test" : " tests") +
      ". Facility is the mean rating over the maximum; discrimination is the correlation of a "
      "question's rating with the rest of the attempt's rating.</p></header><main>";
  // The position plus 1 becomes the id prefix in TestPart, so ids stay distinct even when two
  // tests share a name or have none.
  for (size_t i = 0; i < a.Tests.size(); ++i)
    h += TestPart(a.Tests[i], i + 1);
  return h + "</main></body></html>\n";
}

}  // namespace nimbrel
