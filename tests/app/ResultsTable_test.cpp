#include "app/ResultsTable.h"

#include <gtest/gtest.h>

using namespace nimbrel;

namespace {

// A results document as the player writes it: values on lines of their own.
std::string Document(const std::string& markLines = "<mark>\r\n5\r\n</mark>\r\n") {
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test-results>\r\n"
         "<test-stop-reason>\r\ntime-out\r\n</test-stop-reason>\r\n"
         "<user><first-name>Иван</first-name><last-name>Петров, \"мл.\"</last-name>"
         "<patronymic-name/><additional-info>8 \"Б\"\r\nкласс</additional-info></user>"
         "<test>Алгебра</test><summary>\r\n"
         "<begin>\r\n<date>\r\n<day>\r\n03\r\n</day>\r\n<month>\r\n02\r\n</month>\r\n"
         "<year>\r\n2024\r\n</year>\r\n</date>\r\n<time>\r\n<hour>\r\n09\r\n</hour>\r\n"
         "<min>\r\n05\r\n</min>\r\n<sec>\r\n07\r\n</sec>\r\n</time>\r\n</begin>\r\n"
         "<sections>\r\n<count>\r\n2\r\n</count>\r\n<answered>\r\n1\r\n</answered>\r\n</"
         "sections>\r\n"
         "<questions>\r\n<count>\r\n7\r\n</count>\r\n<answered>\r\n4\r\n</answered>\r\n</"
         "questions>\r\n"
         "<test-time>\r\n<total>\r\n<hour>\r\n01\r\n</hour>\r\n<min>\r\n30\r\n</"
         "min>\r\n<sec>\r\n00\r\n"
         "</sec>\r\n</total>\r\n<pass>\r\n<hour>\r\n00\r\n</hour>\r\n<min>\r\n01\r\n</min>\r\n"
         "<sec>\r\n15\r\n</sec>\r\n</pass>\r\n</test-time>\r\n"
         "<rating>\r\n<max>\r\n8\r\n</max>\r\n<current>\r\n3\r\n</current>\r\n"
         "<in-percent>\r\n38\r\n</in-percent>\r\n</rating>\r\n" +
         markLines + "</summary>\r\n</test-results>";
}

}  // namespace

TEST(ResultsTable, ReadsEveryColumnOfAResultsDocument) {
  TResultsRow r = ReadResultsRow(Document());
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
  EXPECT_EQ(ReadResultsRow(Document("")).Mark, "");
}

TEST(ResultsTable, RowIsQuotedAsRfc4180) {
  TResultsRow r = ReadResultsRow(Document());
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
  std::string bad = Document();
  bad.replace(bad.find("\r\n38\r\n"), 6, "\r\nabc\r\n");
  EXPECT_THROW(ReadResultsRow(bad), std::runtime_error);
}
