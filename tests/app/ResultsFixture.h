/*
 * Builds the XML text of a results document for the tests of the reader, the table and the
 * command-line tool. The document is assembled from nested pieces: the test's own summary, then
 * the body, whose default is one section holding four questions, each with a rating group of its
 * own. The figures agree with one another at every level, so a test can change a single value and
 * know which check it upsets.
 */
#pragma once
#include <string>

namespace nimbrel::testing {

// The rating group of a summary.
inline std::string RatingSummary(int max, int current, int percent) {
  // The percentage is taken as given, not computed, so the caller must pass one that fits the
  // other two figures.
  return "<summary>\r\n<rating>\r\n<max>\r\n" + std::to_string(max) +
         "\r\n</max>\r\n<current>\r\n" + std::to_string(current) +
         "\r\n</current>\r\n<in-percent>\r\n" + std::to_string(percent) +
         "\r\n</in-percent>\r\n</rating>\r\n</summary>\r\n";
}

// The report's sections for the summary below: 3 of 8 in four answered questions.
inline std::string ResultsSections() {
  // 3 of 8 is 37.5 percent, rounded up to 38.
  std::string out = "<section-out number=\"1\" id=\"0\" >\r\n" + RatingSummary(8, 3, 38);
  // Three questions give 1 of 2 and the last 0 of 2, which adds up to the section's 3 of 8.
  for (int i = 0; i < 4; ++i)
    out += "<question-out type=\"single\" number=\"" + std::to_string(i + 1) + "\" id=\"" +
           std::to_string(i) + "\" >\r\n" + RatingSummary(2, i < 3 ? 1 : 0, i < 3 ? 50 : 0) +
           "</question-out>\r\n";
  return out + "</section-out>\r\n";
}

// A results document as the player writes it: values on lines of their own; BODY follows the
// test's summary (the sections of the report).
inline std::string ResultsDocument(const std::string& markLines = "<mark>\r\n5\r\n</mark>\r\n",
                                   const std::string& body = ResultsSections()) {
  // The mark's lines land inside the test's summary and the body after it, so an empty string for
  // either still leaves well-formed XML.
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
         markLines + "</summary>\r\n" + body + "</test-results>";
}

}  // namespace nimbrel::testing
