/*
 * Checks how a results document becomes a row of the table, and how that row becomes a line of
 * CSV. Most tests take the fixture's document, replace one piece of its text and look at the row
 * that the reader returns or the exception it throws. A replacement hits the first match, and the
 * test's own summary stands before the sections, so the order of the fixture's elements decides
 * which figure is changed. The last test follows the same document into the HTML report and the
 * text summary as well.
 */
#include "results/ResultsTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ResultsFixture.h"
#include "results/ResultsReader.h"
#include "results/ResultsReport.h"
#include "results/ResultsSummary.h"

using namespace nimbrel;
using nimbrel::testing::ResultsDocument;

// The expected values are those written into the fixture, so a change there has to be repeated
// here.
TEST(ResultsTable, ReadsEveryColumnOfAResultsDocument) {
  TResultsRow r = ReadResultsRow(ResultsDocument());
  EXPECT_EQ(r.FirstName, "Иван");
  EXPECT_EQ(r.LastName, "Петров, \"мл.\"");
  EXPECT_EQ(r.Patronymic, "");
  EXPECT_EQ(r.AddInfo, "8 \"Б\"\nкласс");  // XML reads CR LF as LF
  EXPECT_EQ(r.Test, "Алгебра");
  EXPECT_EQ(r.Begin, "2024-02-03T09:05:07");
  EXPECT_EQ(r.StopReason, "time-out");
  EXPECT_EQ(r.SectionsCount, 2);
  EXPECT_EQ(r.SectionsAnswered, 1);
  EXPECT_EQ(r.QuestionsCount, 7);
  EXPECT_EQ(r.QuestionsAnswered, 4);
  EXPECT_EQ(r.MaxRating, 8);
  EXPECT_EQ(r.Rating, 3);
  EXPECT_EQ(r.Percent, 38);
  EXPECT_EQ(r.Mark, "5");
  // The pass time 00:01:15 in seconds; the limit of 01:30:00 beside it is not what is read.
  EXPECT_EQ(r.TimeUsed, 75);
  // A document without a mark element is accepted and gives an empty mark.
  EXPECT_EQ(ReadResultsRow(ResultsDocument("")).Mark, "");
}

// Figures that contradict one another do not make the reader throw; it returns the row and lists
// the contradictions in it as text. Each case breaks one figure of the consistent fixture. The
// third one raises the last question from 0 of 2 to 2 of 2 with 100 percent, which is right in
// itself, but the questions then give 1 + 1 + 1 + 2 = 5 against the section's 3.
TEST(ResultsTable, FiguresThatNoRunGivesAreListed) {
  EXPECT_TRUE(ReadResultsRow(ResultsDocument()).ImpossibleFigures.empty());
  struct Case {
    std::string from, to, problem;
  } cases[] = {
      {"<current>\r\n3\r\n</current>\r\n<in-percent>\r\n38",
       "<current>\r\n9\r\n</current>\r\n<in-percent>\r\n38", "the test: 38 percent is not 9 of 8"},
      {"<in-percent>\r\n50", "<in-percent>\r\n51",
       "section 1, a question: 51 percent is not 1 of 2"},
      {"<current>\r\n0\r\n</current>\r\n<in-percent>\r\n0",
       "<current>\r\n2\r\n</current>\r\n<in-percent>\r\n100",
       "section 1: its questions' ratings add up to 5, not 3"},
      {"<answered>\r\n1\r\n</answered>\r\n</sections>",
       "<answered>\r\n3\r\n</answered>\r\n</sections>", "the test: 3 sections answered of 2"},
      {"<answered>\r\n4\r\n</answered>\r\n</questions>",
       "<answered>\r\n5\r\n</answered>\r\n</questions>",
       "the test: 5 questions answered, but the report holds 4"},
  };
  // Only the first message is compared, because one changed figure can upset several sums: with 9
  // as the test's rating the section's 3 no longer adds up to it either.
  for (const Case& c : cases) {
    std::string doc = ResultsDocument();
    size_t at = doc.find(c.from);
    // Without this check a change to the fixture's layout would make the replacement throw instead
    // of naming the text that was not found.
    ASSERT_NE(at, std::string::npos) << c.from;
    doc.replace(at, c.from.size(), c.to);
    auto figures = ReadResultsRow(doc).ImpossibleFigures;
    ASSERT_FALSE(figures.empty()) << c.problem;
    EXPECT_EQ(figures[0], c.problem);
  }
  // The sections of the report must add up to the test's rating.
  auto figures = ReadResultsRow(ResultsDocument("", "")).ImpossibleFigures;
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0], "the test: its sections' ratings add up to 0, not 3");
}

// The quotes are doubled and the field is quoted where it holds a comma, a quote or a line break;
// other fields stay bare. The numbers after the stop reason are questions answered and asked,
// sections answered and in all, then rating, maximum and percentage. The two empty fields after
// the time are the seal and the impossible figures, and the closing zeros belong to the
// interruptions.
TEST(ResultsTable, RowIsQuotedAsRfc4180) {
  TResultsRow r = ReadResultsRow(ResultsDocument());
  r.File = "a.qlm";
  EXPECT_EQ(CsvRow(r),
            "a.qlm,\"Петров, \"\"мл.\"\"\",Иван,,\"8 \"\"Б\"\"\nкласс\",Алгебра,"
            "2024-02-03T09:05:07,time-out,4,7,1,2,3,8,38,5,75,,,0,0\r\n");
  // An empty field is written as nothing at all, not as a pair of quotes.
  r.File.clear();
  EXPECT_EQ(CsvRow(r).substr(0, 2), ",\"");
  EXPECT_EQ(CsvHeader().substr(0, 15), "file,last name,");
}

// The last case lacks both the user and the summary and is reported for the user, so the order in
// which the reader looks for the two is fixed here as well.
TEST(ResultsTable, DocumentsOfTheWrongShapeAreRefusedWithAClearMessage) {
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"not xml at all", "the XML does not parse"},
      {"<test-out mode=\"report\"/>", "the root element is not test-results"},
      {"<test-results><user/><test>t</test></test-results>", "test-results/summary is missing"},
      {"<test-results><test>t</test></test-results>", "test-results/user is missing"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { ReadResultsRow(c.bytes); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr(c.message)))
        << c.bytes;
  }
  std::string bad = ResultsDocument();
  // The first 38 on a line of its own is the test's percentage; six characters cover it and both
  // its line breaks.
  bad.replace(bad.find("\r\n38\r\n"), 6, "\r\nabc\r\n");
  EXPECT_THROW(ReadResultsRow(bad), std::runtime_error);
}

// An apostrophe goes in front of text that begins with =, +, -, @, a tab or a carriage return,
// unless the whole text is a signed number. Both the point and the comma count as decimal
// separators, but digits have to follow: -1,5 stays as it is while -5. gets the apostrophe. A sign
// further on, as in 1-2, does not matter.
TEST(ResultsTable, TextThatASpreadsheetWouldRunAsAFormulaIsShownAsText) {
  struct Case {
    const char* text;
    const char* cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"+7 900 000", "'+7 900 000"},
      {"-", "'-"},
      {"-1+2", "'-1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"-5.", "'-5."},
      // Numbers are no formulas: a mark of "-1" stays a number.
      {"-1", "-1"},
      {"+2.5", "+2.5"},
      {"-1,5", "-1,5"},
      {"1-2", "1-2"},
      {"Иван", "Иван"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpreadsheetText(c.text), c.cell) << c.text;

  TResultsRow r = ReadResultsRow(ResultsDocument("<mark>\r\n-\r\n</mark>\r\n"));
  r.File = "a.qlm";
  r.FirstName = "=1+1,2";
  r.AddInfo = "@x\nline";
  // Negative numbers in the numeric columns stay numbers, whereas the text -2 of 8 among the
  // impossible figures gets the apostrophe.
  r.Rating = -2;
  r.Percent = -25;
  r.Seal = "none";
  r.ImpossibleFigures = {"-2 of 8"};
  // The apostrophe stands inside the quotes, since it is part of the field's value.
  EXPECT_EQ(CsvRow(r),
            "a.qlm,\"Петров, \"\"мл.\"\"\",\"'=1+1,2\",,\"'@x\nline\",Алгебра,"
            "2024-02-03T09:05:07,time-out,4,7,1,2,-2,8,-25,'-,75,none,'-2 of 8,0,0\r\n");
}

TEST(ResultsTable, BeginIsAnIso8601DateOrTheDocumentIsRefused) {
  // Swaps the value of the first element of that name holding the old value. The start time's
  // hour, minute and second differ from those of the time limit and the pass time, so the right
  // element is hit.
  auto with = [](const std::string& element, const std::string& from, const std::string& to) {
    std::string doc = ResultsDocument();
    std::string old = "<" + element + ">\r\n" + from + "\r\n";
    doc.replace(doc.find(old), old.size(), "<" + element + ">\r\n" + to + "\r\n");
    return doc;
  };
  // Short values are padded, so year 999 becomes 0999 and month 2 becomes 02. The refused values
  // lie just past the limits, such as month 0 and 13 or hour 24.
  struct Case {
    const char* element;
    const char* from;
    const char* to;
    const char* begin;  // empty: refused
  } cases[] = {
      {"year", "2024", "999", "0999-02-03T09:05:07"},
      {"month", "02", "2", "2024-02-03T09:05:07"},
      {"month", "02", "12", "2024-12-03T09:05:07"},
      {"day", "03", "1", "2024-02-01T09:05:07"},
      {"hour", "09", "23", "2024-02-03T23:05:07"},
      {"sec", "07", "0", "2024-02-03T09:05:00"},
      {"month", "02", "13", ""},
      {"month", "02", "0", ""},
      {"day", "03", "32", ""},
      {"hour", "09", "24", ""},
      {"min", "05", "60", ""},
      {"sec", "07", "-1", ""},
      {"year", "2024", "10000", ""},
  };
  for (const Case& c : cases) {
    std::string doc = with(c.element, c.from, c.to);
    if (*c.begin) {
      EXPECT_EQ(ReadResultsRow(doc).Begin, c.begin) << c.element << " " << c.to;
      continue;
    }
    // The message has to name the element at fault, not just say that the date is bad.
    EXPECT_THAT([&] { ReadResultsRow(doc); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    ::testing::HasSubstr(std::string("/") + c.element + " is out of range")))
        << c.element << " " << c.to;
  }
}

TEST(ResultsTable, TimeUsedIsThePassTimeInSecondsOrTheDocumentIsRefused) {
  // The fixture's test-time holds the total of a time limit and the pass time 00:01:15.
  const std::string total =
      "<total>\r\n<hour>\r\n01\r\n</hour>\r\n<min>\r\n30\r\n</min>\r\n<sec>\r\n00\r\n</sec>\r\n"
      "</total>\r\n";
  // The time left is the limit less the pass time: 01:30:00 - 00:01:15 = 01:28:45.
  const std::string left =
      "<left>\r\n<hour>\r\n01\r\n</hour>\r\n<min>\r\n28\r\n</min>\r\n<sec>\r\n45\r\n</sec>\r\n"
      "</left>\r\n";
  // The hours may exceed a day. 596522 hours are 2147479200 seconds, and with 59 minutes and 59
  // seconds added the sum still fits a 32-bit int; a million hours would not fit and is refused.
  struct Case {
    const char *hour, *min, *sec;
    bool limit;
    int seconds;            // -1: refused
    const char* refused{};  // the element named
  } cases[] = {
      {"00", "01", "15", true, 75},
      {"00", "01", "15", false, 75},
      {"23", "59", "59", false, 86399},
      {"596522", "00", "00", false, 596522 * 3600},
      {"1000000", "00", "00", false, -1, "/pass/hour"},
      {"-1", "00", "00", true, -1, "/pass/hour"},
      {"00", "-5", "15", false, -1, "/pass/min"},
      {"00", "60", "15", false, -1, "/pass/min"},
      {"00", "01", "60", false, -1, "/pass/sec"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.hour) + ":" + c.min + ":" + c.sec;
    std::string doc = ResultsDocument();
    // Everything from the total to the end of test-time is replaced, so a case without a limit
    // leaves the pass time alone in it.
    const size_t at = doc.find(total), end = doc.find("</test-time>");
    doc.replace(at, end - at,
                (c.limit ? total : "") + "<pass>\r\n<hour>\r\n" + c.hour +
                    "\r\n</hour>\r\n<min>\r\n" + c.min + "\r\n</min>\r\n<sec>\r\n" + c.sec +
                    "\r\n</sec>\r\n</pass>\r\n" + (c.limit ? left : ""));
    if (c.seconds >= 0) {
      EXPECT_EQ(ReadResultsRow(doc).TimeUsed, c.seconds) << label;
      continue;
    }
    EXPECT_THAT([&] { ReadResultsRow(doc); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    ::testing::HasSubstr(std::string(c.refused) + " is out of range")))
        << label;
  }
}

// The player's interruptions: counted in the table, listed in the report; an entry that is
// not as the player writes it is left out rather than refusing the file.
TEST(ResultsTable, InterruptionsAreCountedListedAndMalformedOnesSkipped) {
  // Two good entries are followed by one whose time is no date and one with a negative and a
  // non-numeric count. The body has no sections, which does not keep the reader from returning a
  // row.
  const std::string doc =
      ResultsDocument("<mark>\r\n5\r\n</mark>\r\n",
                      "<interruptions>\r\n"
                      "<interruption at=\"2026-12-30T11:42:05\" elapsed=\"125\" down=\"75\"/>\r\n"
                      "<interruption at=\"2026-12-30T11:50:00\" elapsed=\"300\" down=\"20\"/>\r\n"
                      "<interruption at=\"yesterday\" elapsed=\"1\" down=\"1\"/>\r\n"
                      "<interruption at=\"2026-12-30T12:00:00\" elapsed=\"-1\" down=\"x\"/>\r\n"
                      "</interruptions>\r\n");
  TResultsRow r = ReadResultsRow(doc);
  ASSERT_EQ(r.Interruptions.size(), 2u);
  EXPECT_EQ(r.Interruptions[0].At, "2026-12-30T11:42:05");
  EXPECT_EQ(r.Interruptions[0].Elapsed, 125);
  EXPECT_EQ(r.Interruptions[1].Down, 20);
  std::string row = CsvRow(r);
  // The row ends with the number of interruptions and the seconds the player was down in all, 75 +
  // 20 = 95; the two skipped entries add to neither.
  EXPECT_EQ(row.substr(row.size() - 7), ",2,95\r\n") << row;
  EXPECT_TRUE(ReadResultsRow(ResultsDocument()).Interruptions.empty());

  TResultsFileContent content;
  // The report is built straight from the document, with no results file around it.
  content.Document = doc;
  std::string html = BuildStandaloneReport(content);
  // The report writes 125 seconds as 0:02:05 and turns the date into day, month, year; the text
  // summary below pads the hours to two digits and keeps the ISO order.
  EXPECT_NE(html.find("Прервано: 30.12.2026 11:42:05, затрачено 0:02:05, плеер не работал "
                      "0:01:15"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("Прервано: 30.12.2026 11:50:00"), std::string::npos);
  EXPECT_EQ(html.find("yesterday"), std::string::npos);

  std::string summary = ResultsSummaryText(doc);
  EXPECT_NE(summary.find("Time used:   00:01:15 of 01:30:00\n"
                         "Interrupted: 2026-12-30 11:42:05, after 00:02:05 of the test's time; "
                         "the player was down 00:01:15\n"
                         "Interrupted: 2026-12-30 11:50:00,"),
            std::string::npos)
      << summary;
}
