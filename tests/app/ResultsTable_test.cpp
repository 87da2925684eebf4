#include "app/ResultsTable.h"

#include <gtest/gtest.h>

#include "app/ResultsFixture.h"

using namespace nimbrel;
using nimbrel::testing::ResultsDocument;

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
  EXPECT_EQ(r.TimeUsed, 75);
  EXPECT_EQ(ReadResultsRow(ResultsDocument("")).Mark, "");
}

TEST(ResultsTable, RowIsQuotedAsRfc4180) {
  TResultsRow r = ReadResultsRow(ResultsDocument());
  r.File = "a.qlm";
  EXPECT_EQ(CsvRow(r),
            "a.qlm,\"Петров, \"\"мл.\"\"\",Иван,,\"8 \"\"Б\"\"\nкласс\",Алгебра,"
            "2024-02-03T09:05:07,time-out,4,7,1,2,3,8,38,5,75\r\n");
  r.File.clear();
  EXPECT_EQ(CsvRow(r).substr(0, 2), ",\"");
  EXPECT_EQ(CsvHeader().substr(0, 15), "file,last name,");
}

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
    try {
      ReadResultsRow(c.bytes);
      ADD_FAILURE() << c.bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  std::string bad = ResultsDocument();
  bad.replace(bad.find("\r\n38\r\n"), 6, "\r\nabc\r\n");
  EXPECT_THROW(ReadResultsRow(bad), std::runtime_error);
}
