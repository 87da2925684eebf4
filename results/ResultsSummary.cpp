/*
 * Writes one results document as lines of readable text. ReadResultsRow goes first: it refuses an
 * unusable document with its own message and yields the typed figures for the head lines. The
 * bytes are then parsed again for what the row does not hold: the time limit and the tree of
 * sections and questions. Free text from the document passes through Printable before it is
 * appended.
 */
#include "results/ResultsSummary.h"

#include <libxml/tree.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "results/ResultsTable.h"
#include "results/ResultsXml.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

using resultsxml::Child;
using resultsxml::Value;

// At most this many characters of a question's text stand beside its rating.
constexpr size_t kQuestionTextWidth = 60;

// Control characters (ESC above all) would reach the terminal from an edited file.
std::string Printable(std::string_view text, bool keepLineBreaks = false) {
  // Works on code points, since the controls 0x80 to 0x9F tested below are also byte values inside
  // ordinary UTF-8 letters.
  std::u32string out;
  for (char32_t c : ToCodePoints(text)) {
    if (c == '\n' && keepLineBreaks)
      out += c;
    else if (c == '\t' || c == '\n' || c == '\r')
      out += ' ';
    else if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      out += U'\uFFFD';
    else
      out += c;
  }
  return FromCodePoints(out);
}

std::string Shortened(const std::string& text) {
  // Counts code points, so no letter is cut in half. A text of 60 stays whole; one of 61 becomes
  // its first 59 and the ellipsis, 60 again.
  std::u32string cps = ToCodePoints(text);
  if (cps.size() <= kQuestionTextWidth) return text;
  return FromCodePoints(cps.substr(0, kQuestionTextWidth - 1)) + "…";
}

// Hours are not wrapped into days: 90061 seconds give 25:01:01.
std::string Clock(long long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// The figures are copied as text and not parsed, so a section or question whose rating is no
// number is still printed.
std::string Rating(xmlNode* summary) {
  xmlNode* rating = Child(summary, "rating");
  std::string text = Value(Child(rating, "current")) + " of " + Value(Child(rating, "max"));
  std::string percent = Value(Child(rating, "in-percent"));
  return Printable(text + (percent.empty() ? "" : " (" + percent + "%)"));
}

// The question's text, a free-format question's blanks shown as "___".
void CollectText(xmlNode* node, std::string& out) {
  // The space after each child element keeps the words of neighbouring paragraphs or cells apart;
  // AddQuestion collapses the surplus. A blank is not descended into, so nothing inside it gets
  // into the question's text.
  for (xmlNode* n = node ? node->children : nullptr; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "answ-output")) {
      out += "___";  // a blank of a free-format question
    } else if (n->type == XML_ELEMENT_NODE) {
      CollectText(n, out);
      out += ' ';
    }
  }
}

// Depth first in document order, below NODE only: NODE itself is not tested. Null when there is no
// match.
xmlNode* FindElement(xmlNode* node, const char* name) {
  for (xmlNode* n = node ? node->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(n->name, BAD_CAST name)) return n;
    if (xmlNode* found = FindElement(n, name)) return found;
  }
  return nullptr;
}

std::string Attribute(xmlNode* node, const char* name) {
  // xmlGetProp returns a copy the caller must free. A null node and an absent attribute both read
  // as an empty string.
  xmlChar* v = node ? xmlGetProp(node, BAD_CAST name) : nullptr;
  std::string text = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return text;
}

void AddQuestion(xmlNode* question, std::string& out) {
  std::string text;
  xmlNode* body = Child(question, "custom-out");
  // The text comes from q-text when the question has a custom-out, otherwise from the whole of
  // free-out.
  CollectText(body ? Child(body, "q-text") : Child(question, "free-out"), text);
  // The first answ-output anywhere in the question decides the kind shown in brackets.
  std::string kind = Attribute(FindElement(question, "answ-output"), "type");
  out += "    question " + Printable(Attribute(question, "number")) +
         (kind.empty() ? "" : " (" + Printable(kind) + ")") + ": " +
         Rating(Child(question, "summary"));
  // Spaces are collapsed before shortening, so the width is spent on visible text. Printable
  // replaces one character by one and leaves the count alone.
  text = Printable(Trim(CollapseSpaces(text)));
  if (!text.empty()) out += "  " + Shortened(text);
  out += "\n";
}

void AddSection(xmlNode* section, std::string& out) {
  xmlNode* summary = Child(section, "summary");
  std::string name = Value(Child(section, "section-name"));
  xmlNode* questions = Child(summary, "questions");
  out +=
      "  " + Printable(Attribute(section, "number")) + ". " +
      (name.empty() ? "(no name)" : Printable(name)) + ": " +
      Printable(Value(Child(questions, "answered")) + " of " + Value(Child(questions, "count"))) +
      " questions, rating " + Rating(summary);
  std::string mark = Value(Child(summary, "mark"));
  if (!mark.empty()) out += ", mark " + Printable(mark);
  out += "\n";
  // Only direct children are looked at, so questions come in document order under their own
  // section.
  for (xmlNode* n = section->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "question-out"))
      AddQuestion(n, out);
}

std::string StopReason(const std::string& reason) {
  if (reason == "test-end") return "test-end (answered to the end or ended early)";
  if (reason == "time-out") return "time-out (the time ran out)";
  return Printable(reason);
}

}  // namespace

std::string ResultsSummaryText(std::string_view bytes) {
  // Must come before the formatting below: the fixed positions used in the begin time rely on the
  // form it builds.
  const TResultsRow row = ReadResultsRow(bytes);
  resultsxml::TDocPtr doc = resultsxml::Parse(bytes);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) throw std::runtime_error("not a results document: the XML does not parse");
  xmlNode* summary = Child(root, "summary");

  std::string person = row.LastName;
  for (const std::string* part : {&row.FirstName, &row.Patronymic})
    if (!part->empty()) person += (person.empty() ? "" : " ") + *part;
  std::string out = "Test taker:  " + Printable(person) + "\n";
  if (!row.AddInfo.empty()) {
    std::string info = Printable(row.AddInfo, true);
    // Later lines are indented by 13 spaces, the width of the "Information: " label. The search
    // resumes after the break just handled, so the inserted spaces are merely passed over.
    for (size_t at = info.find('\n'); at != std::string::npos; at = info.find('\n', at + 1))
      info.insert(at + 1, "             ");
    out += "Information: " + info + "\n";
  }
  out += "Test:        " + Printable(row.Test) + "\n";
  std::string begin = row.Begin;
  // Begin has the form YYYY-MM-DDTHH:MM:SS, so index 10 is the T: 2024-03-07T09:05:00 is shown as
  // 2024-03-07 09:05:00.
  begin[10] = ' ';
  out += "Begun:       " + begin + "\n";
  if (!row.StopReason.empty()) out += "Stopped:     " + StopReason(row.StopReason) + "\n";
  xmlNode* total = Child(Child(summary, "test-time"), "total");
  long long limit = 0;
  // A part that does not read counts as 0, and a sum of 0 is shown as no limit. The long long
  // units keep a huge hour figure from overflowing int: 1 hour 30 minutes give 3600 + 1800 = 5400.
  for (auto [name, unit] : {std::pair{"hour", 3600LL}, {"min", 60LL}, {"sec", 1LL}})
    limit += TryStrToInt(Value(Child(total, name))).value_or(0) * unit;
  out += "Time used:   " + Clock(row.TimeUsed) +
         (limit > 0 ? " of " + Clock(limit) : std::string(" (no time limit)")) + "\n";
  // The player was down in between (a crash, a kill, a power cut) and the run went on.
  for (const TResultsInterruption& i : row.Interruptions) {
    std::string at = i.At;
    // The reader keeps only entries of 19 characters with a T at index 10, so this write stays
    // inside the string.
    at[10] = ' ';
    out += "Interrupted: " + at + ", after " + Clock(i.Elapsed) +
           " of the test's time; the player was down " + Clock(i.Down) + "\n";
  }
  out += "Questions:   " + std::to_string(row.QuestionsAnswered) + " of " +
         std::to_string(row.QuestionsCount) + " answered\n";
  out += "Rating:      " + std::to_string(row.Rating) + " of " + std::to_string(row.MaxRating) +
         " (" + std::to_string(row.Percent) + "%)\n";
  if (!row.Mark.empty()) out += "Mark:        " + Printable(row.Mark) + "\n";
  out += "Sections:    " + std::to_string(row.SectionsAnswered) + " of " +
         std::to_string(row.SectionsCount) + " answered\n";
  for (xmlNode* n = root->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "section-out"))
      AddSection(n, out);
  return out;
}

}  // namespace nimbrel
