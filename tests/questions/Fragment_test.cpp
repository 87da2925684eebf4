/*
 * Checks the XML that questions write for run pages and reports, line by line. The helpers build a
 * question, write it through WriteForRun or WriteForReport into a line list, and return the lines
 * for comparison. Several tests skip the opening tag and the summary by a fixed offset, so a
 * change in the number of those lines shifts them all. Single inputs, outputs and right attributes
 * are checked directly on the question, without a page around them.
 */
#include <gtest/gtest.h>

#include "QuestionFixture.h"

namespace nimbrel::testing {
namespace {

using Lines = std::vector<std::string>;
using FragmentTest = QuestionTest;

// Always 13 lines. With the question-out tag before it, the body of a question starts at index 14,
// which is where the offsets in the tests below come from.
Lines Summary(int max, int current, int percent) {
  return {"<summary>",
          "<rating>",
          "<max>",
          std::to_string(max),
          "</max>",
          "<current>",
          std::to_string(current),
          "</current>",
          "<in-percent>",
          std::to_string(percent),
          "</in-percent>",
          "</rating>",
          "</summary>"};
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Lines RunPage(TQuestion& q) {
  TLineList lines;
  q.WriteForRun(lines);
  return lines.Lines();
}

Lines Report(TQuestion& q) {
  TLineList lines;
  q.WriteForReport(lines);
  return lines.Lines();
}

// The single-choice question of two answers A and B shown in the order B, A.
std::unique_ptr<TQuestion> SingleBA() {
  // Order holds answer indexes by position, so {1, 0} shows B first and A second. It is
  // overwritten after Reset, so the tests do not depend on the order Reset leaves.
  auto q = MakeQuestion(0);
  q->Index = 0;
  q->Content.AddText("Body <b>bold</b>");
  AddAnswer(*q, 1, nullptr, "A");
  AddAnswer(*q, 0, nullptr, "B");
  q->Reset();
  q->Order.Clear();
  q->Order.Add(1);
  q->Order.Add(0);
  q->Number = 3;
  return q;
}

// The id attribute is the answer's index and number its place on the page: B, added second but
// shown first, has id 1 and number 1. Mixing up the two would credit the user's input to the wrong
// answer.
TEST_F(FragmentTest, SingleChoiceRunPageFollowsTheOrder) {
  auto q = SingleBA();
  EXPECT_EQ(RunPage(*q),
            Join({{"<question-out number=\"3\" id=\"0\">"},
                  Summary(1, 0, 0),
                  {"<custom-out>",
                   "<q-text>",
                   "Body <b>bold</b>",
                   "</q-text>",
                   "<answ-box layout=\"horizontal\">",
                   "<item>",
                   "<answ-input type=\"single\" owner-id=\"0\" id=\"1\" number=\"1\"/>",
                   "<answ-text>",
                   "B",
                   "</answ-text>",
                   "</item>",
                   "<item>",
                   "<answ-input type=\"single\" owner-id=\"0\" id=\"0\" number=\"2\"/>",
                   "<answ-text>",
                   "A",
                   "</answ-text>",
                   "</item>",
                   "</answ-box>",
                   "</custom-out>",
                   "</question-out>"}}));
}

TEST_F(FragmentTest, SingleChoiceReportCarriesInputsAndRightAnswers) {
  auto q = SingleBA();
  q->Index = 4;
  // The input is addressed by the answer's index, not by its place, so it belongs to A and appears
  // in the second item. A is rated 1 out of 1, hence the 100 percent in the summary.
  q->SetAnswerInput("0", "1");
  q->Update();
  q->ShowRightAnswers = true;
  EXPECT_EQ(Report(*q),
            Join({{"<question-out number=\"3\" id=\"4\">"},
                  Summary(1, 1, 100),
                  {"<custom-out>",
                   "<q-text>",
                   "Body <b>bold</b>",
                   "</q-text>",
                   "<answ-box layout=\"horizontal\">",
                   "<item>",
                   "<answ-output type=\"single\" owner-id=\"4\" id=\"1\" number=\"1\" right=\"0\" "
                   "maxrating=\"0\"></answ-output>",
                   "<answ-text>",
                   "B",
                   "</answ-text>",
                   "</item>",
                   "<item>",
                   "<answ-output type=\"single\" owner-id=\"4\" id=\"0\" number=\"2\" right=\"1\" "
                   "maxrating=\"1\">1</answ-output>",
                   "<answ-text>",
                   "A",
                   "</answ-text>",
                   "</item>",
                   "</answ-box>",
                   "</custom-out>",
                   "</question-out>"}}));
}

// In free format each AddAnswer puts its input at the point the content has reached, so the order
// of the AddText and AddAnswer calls is the order on the page. The answer's own text is not
// written, and the whole body comes out as one line.
TEST_F(FragmentTest, FreeFormatBodyIsOneLine) {
  auto q = MakeQuestion(2);
  q->FreeFormat = true;
  q->Index = 2;
  q->Content.AddText("<p>Capital: ");
  AddAnswer(*q, 1, "Paris", "ignored");
  q->Content.AddText(", river: ");
  AddAnswer(*q, 1, "Seine");
  q->Content.AddText("</p>");
  q->Reset();
  q->Number = 1;
  Lines lines = RunPage(*q);
  Lines tail(lines.begin() + 14, lines.end());
  EXPECT_EQ(tail,
            (Lines{"<free-out>",
                   "<p>Capital: <answ-input type=\"text\" owner-id=\"2\" id=\"0\" number=\"1\"/>"
                   ", river: <answ-input type=\"text\" owner-id=\"2\" id=\"1\" number=\"2\"/>"
                   "</p>",
                   "</free-out>", "</question-out>"}));
  // The input goes into the report as element content, so its "<" must be escaped. Update is not
  // called, and therefore only the body line is compared, not the summary.
  q->SetAnswerInput("0", "a<b");
  q->ShowRightAnswers = true;
  Lines report = Report(*q);
  // Index 14 is the free-out tag and 15 the body line after it.
  EXPECT_EQ(report[15],
            "<p>Capital: <answ-output type=\"text\" owner-id=\"2\" id=\"0\" number=\"1\" "
            "right=\"Paris\" maxrating=\"1\">a&lt;b</answ-output>"
            ", river: <answ-output type=\"text\" owner-id=\"2\" id=\"1\" number=\"2\" "
            "right=\"Seine\" maxrating=\"1\"></answ-output></p>");
}

// Without a right attribute the sign of the rating decides: 2 is right, 0 and -1 are not. A given
// mark overrules it: "n" with rating 5 gives right="0", while maxrating still tells the 5. Only
// "y" counts, trimmed and in either case, so "yes" is not a mark.
TEST_F(FragmentTest, ChoiceRightAttribute) {
  struct Case {
    const char* right;  // nullptr: no right attribute
    int32_t rating;
    const char* expected;
  } cases[] = {
      {nullptr, 2, "right=\"1\" maxrating=\"2\""},   {nullptr, 0, "right=\"0\" maxrating=\"0\""},
      {nullptr, -1, "right=\"0\" maxrating=\"-1\""}, {"Y", 0, "right=\"1\" maxrating=\"0\""},
      {" y ", 0, "right=\"1\" maxrating=\"0\""},     {"n", 5, "right=\"0\" maxrating=\"5\""},
      {"yes", 5, "right=\"0\" maxrating=\"5\""}};
  for (int32_t kind : {0, 1})
    for (const Case& c : cases) {
      auto q = MakeQuestion(kind);
      AddAnswer(*q, c.rating, c.right);
      EXPECT_EQ(q->RightAttributes(0), c.expected) << kind << " " << c.right << " " << c.rating;
    }
}

// For kinds 2 to 4 the attribute carries the right text itself, escaped for use inside quotes.
// Unlike a choice mark it is not trimmed: " y " keeps its spaces.
TEST_F(FragmentTest, BlankRightAttributeKeepsTheTextEscaped) {
  struct Case {
    int32_t kind;
    const char* right;
    const char* expected;
  } cases[] = {{3, "1..5", "right=\"1..5\""},
               {2, "A&B \\* \"q\"", "right=\"A&amp;B \\* &quot;q&quot;\""},
               {4, "<Rome>", "right=\"&lt;Rome&gt;\""},
               {2, " y ", "right=\" y \""}};
  for (const Case& c : cases) {
    auto q = MakeQuestion(c.kind, 6);  // a question rating: no maxrating
    AddAnswer(*q, 2, c.right);
    EXPECT_EQ(q->RightAttributes(0), c.expected) << c.right;
    q->ShowRightAnswers = true;
    std::string expectedInput = std::string("<answ-input type=\"") + q->GetTypeName() +
                                "\" owner-id=\"0\" id=\"0\" number=\"1\" " + c.expected;
    // Only the beginning is compared, because what follows the attributes differs by kind: a
    // drop-down adds its value list, the others close the tag.
    EXPECT_EQ(q->WriteAnswerInput(0, 1).rfind(expectedInput, 0), 0u) << q->WriteAnswerInput(0, 1);
  }
}

// Every blank carries the complete list for the question, not just its own right text. Three
// answers yield two values, since "paris" repeats "Paris". Within the tag the list's lines are
// joined with CR LF.
TEST_F(FragmentTest, DropDownInputCarriesTheValueList) {
  auto q = MakeQuestion(4);
  AddAnswer(*q, 1, "Paris");
  AddAnswer(*q, 1, "R&D");
  AddAnswer(*q, 1, "paris");
  q->Index = 1;
  const std::string values = "<value>\r\nParis\r\n</value>\r\n<value>\r\nR&amp;D\r\n</value>\r\n";
  for (int a = 0; a < 3; ++a)
    EXPECT_EQ(q->WriteAnswerInput(a, a + 1),
              "<answ-input type=\"box\" owner-id=\"1\" id=\"" + std::to_string(a) + "\" number=\"" +
                  std::to_string(a + 1) + "\">" + values + "</answ-input>");
  // The output holds just the chosen text, escaped and without the value list. As ShowRightAnswers
  // is not set, it has no right attribute either.
  q->SetAnswerInput("1", "R&D");
  EXPECT_EQ(q->WriteAnswerOutput(1, 2),
            "<answ-output type=\"box\" owner-id=\"1\" id=\"1\" number=\"2\">R&amp;D</answ-output>");
}

// A question without answers still writes an empty text line and an empty answer box, so the page
// structure stays the same.
TEST_F(FragmentTest, EmptyAnswerBoxAndTextlessItems) {
  auto empty = MakeQuestion(1);
  empty->Reset();
  Lines lines = RunPage(*empty);
  Lines tail(lines.begin() + 14, lines.end());
  EXPECT_EQ(tail,
            (Lines{"<custom-out>", "<q-text>", "", "</q-text>", "<answ-box layout=\"horizontal\">",
                   "</answ-box>", "</custom-out>", "</question-out>"}));

  auto q = MakeQuestion(3);
  // An answer text of nothing but white space counts as none, and its item has no answ-text
  // element.
  AddAnswer(*q, 1, "1", " \r\n\t");
  q->Reset();
  lines = RunPage(*q);
  // Five more lines precede the first item: the custom-out tag, three for the empty question text
  // and the opening of the answer box, so 14 + 5 = 19.
  tail.assign(lines.begin() + 19, lines.end());
  EXPECT_EQ(tail,
            (Lines{"<item>", "<answ-input type=\"number\" owner-id=\"0\" id=\"0\" number=\"1\"/>",
                   "</item>", "</answ-box>", "</custom-out>", "</question-out>"}));
}

// With both settings at 3 the answer box comes before the question text, and inside an item the
// answer text comes before its input. Both are the reverse of the pages above.
TEST_F(FragmentTest, LayoutAndTextPlacement) {
  auto q = MakeQuestion(1);
  q->Content.AddText("Q");
  AddAnswer(*q, 1, nullptr, "A");
  q->Reset();
  q->Layout = 3;
  q->TextPlacement = 3;
  Lines lines = RunPage(*q);
  Lines tail(lines.begin() + 14, lines.end());
  EXPECT_EQ(tail, (Lines{"<custom-out>", "<answ-box layout=\"vertical\">", "<item>", "<answ-text>",
                         "A", "</answ-text>",
                         "<answ-input type=\"check\" owner-id=\"0\" id=\"0\" number=\"1\"/>",
                         "</item>", "</answ-box>", "<q-text>", "Q", "</q-text>", "</custom-out>",
                         "</question-out>"}));
  q->TextPlacement = 0;
  q->Layout = 2;
  lines = RunPage(*q);
  // Two lines are enough here: if the question text came first, q-text would stand where the
  // answer box is expected. The second line also shows that layout 2 is vertical as well.
  tail.assign(lines.begin() + 14, lines.begin() + 16);
  EXPECT_EQ(tail, (Lines{"<custom-out>", "<answ-box layout=\"vertical\">"}));
}

}  // namespace
}  // namespace nimbrel::testing
