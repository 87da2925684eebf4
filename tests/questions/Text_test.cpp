/*
 * Checks the wildcard patterns of text questions, from compiling them to rating the typed text.
 * SetRight compiles the right text into a pattern of stars and character runs, which MatchAnswer
 * then applies to the input. Further tests look at the compiled elements and at the search for a
 * run directly, with positions counted from 1. The last one rates whole questions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuestionFixture.h"
#include "questions/TextQuest.h"

namespace nimbrel::testing {
namespace {

using TextTest = QuestionTest;

// Compiles the pattern and matches one input. A null pattern skips SetRight, leaving the answer as
// if the attribute were absent.
bool Matches(const char* pattern, const char* input) {
  TTextAnswer a;
  if (pattern) a.SetRight(pattern);
  a.Input = input;
  // MatchAnswer needs this flag, but it is not passed on, so an empty input shows up here as no
  // match.
  bool empty = false;
  return TTextQuest().MatchAnswer(a, empty);
}

TEST_F(TextTest, PatternsMatch) {
  struct Case {
    // A wildcard is a backslash followed by * or ?; without the backslash both stand for
    // themselves. A doubled backslash means one literal backslash.
    const char* pattern;  // nullptr: no right attribute
    const char* input;
    // Case and outer blanks do not matter. The letter ё in a pattern also accepts е, but е in a
    // pattern does not accept ё.
    bool match;
  } cases[] = {
      {"Москва", "москва", true},
      {"Москва", "  МОСКВА\t", true},
      {"Москва", "Москва!", false},
      {"Москва", "Москв", false},
      {"\\*ква", "Москва", true},
      {"\\*ква", "ква", true},
      {"\\*ква", "квас", false},
      {"М\\?сква", "Масква", true},
      {"М\\?сква", "Мсква", false},
      {"М\\?сква", "Маасква", false},
      {"ёж", "ёж", true},
      {"ёж", "еж", true},
      {"ЁЖ", "Еж", true},
      {"еж", "ёж", false},
      {"a\\\\b", "a\\b", true},
      {"a\\\\b", "ab", false},
      {"a*b", "a*b", true},
      {"a*b", "A*B", true},
      {"a*b", "axb", false},
      {"a?b", "a?b", true},
      {"a?b", "axb", false},
      {"\\*", "anything", true},
      {"", "x", true},
      {nullptr, "x", true},
      {"\\*", "", false},
      {"", "   ", false},
      {nullptr, "", false},
      {"\\*\\*x", "abx", true},
      {"\\*\\*x", "x", true},
      {"\\*\\*x", "xa", false},
      {"A\\*B\\*C", "ABC", true},
      {"A\\*B\\*C", "AXBYC", true},
      {"A\\*B\\*C", "AABBCC", true},
      {"A\\*B\\*C", "ACB", false},
      {"A\\*B\\*C", "AB", false},
      {"\\*AB\\*BC", "ABC", false},
      {"\\*AB\\*BC", "ABBC", true},
      {"ab\\*", "abc", true},
      {"ab\\*", "xab", false},
      {"\\*b\\*", "abc", true},
      {"\\*ab", "abab", true},
      {"  ab  ", "ab", true},
      {"straße", "STRASSE", true},
      {"\\?\\?", "ёё", true},
      {"\\?\\?", "ё", false},
      // brackets are ordinary characters
      {"[a", "[A", true},
      {"a]\\*", "A]x", true},
      {"[a]", "a", false},
      // bytes that are no UTF-8 read as replacement characters
      {"\\*", "\xff", true},
      {"a\\?", "a\xff", true},
      {"ab", "a\xff", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(c.pattern, c.input), c.match)
        << (c.pattern ? c.pattern : "(none)") << " / " << c.input;
}

TEST_F(TextTest, CompiledPatternAlternatesStarsAndRuns) {
  TTextAnswer a;
  // The outer blanks are trimmed, the letters upper-cased and the two adjacent stars merged. This
  // leaves four elements: A, a star, any character followed by B, and a star.
  a.SetRight(" a\\*\\*\\?b\\* ");
  ASSERT_EQ(a.Pattern.Count(), 4);
  EXPECT_FALSE(a.Pattern.Element(0).IsStar);
  EXPECT_EQ(a.Pattern.Element(0).Chars.Item(0).Char, U'A');
  EXPECT_TRUE(a.Pattern.Element(1).IsStar);
  EXPECT_EQ(a.Pattern.Element(1).Chars.Count(), 0);
  const TMaskStr& run = a.Pattern.Element(2).Chars;
  ASSERT_EQ(run.Count(), 2);
  EXPECT_TRUE(run.Item(0).IsAny);
  // A wildcard position carries no character of its own, so IsAny has to be tested before Char is
  // used.
  EXPECT_EQ(run.Item(0).Char, U'\0');
  EXPECT_EQ(run.Item(1).Char, U'B');
  EXPECT_TRUE(a.Pattern.Element(3).IsStar);
  // Compiling again starts afresh; the right text stays as written.
  a.SetRight("");
  EXPECT_EQ(a.Pattern.Count(), 0);
  EXPECT_EQ(a.Right, "");
}

TEST_F(TextTest, MalformedPatternsFail) {
  struct Case {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"abc\\", "Ошибка в синтаксисе. Ожидается символ после \\"},
      {"a\\nb", "Ошибка в синтаксисе. Недопустимый символ \\N"},
      {"\\ж", "Ошибка в синтаксисе. Недопустимый символ \\Ж"},
      {"\\\\\\", "Ошибка в синтаксисе. Ожидается символ после \\"},
      // the blank after the backslash is trimmed first
      {"a\\ ", "Ошибка в синтаксисе. Ожидается символ после \\"},
  };
  for (const Case& c : cases) {
    TTextAnswer a;
    // The messages name the character in upper case, \N for a typed \n, so they show the folded
    // pattern rather than the text as written.
    EXPECT_THAT([&] { a.SetRight(c.pattern); },
                ::testing::ThrowsMessage<std::runtime_error>(c.message))
        << c.pattern;
    // The right text is stored even when compiling it fails.
    EXPECT_EQ(a.Right, c.pattern);
  }
}

TEST_F(TextTest, RunMatchesAtStopsAtTheEnd) {
  TTextAnswer a;
  a.SetRight("ab");
  // This refers into the answer's pattern, so the answer must stay alive and not be compiled again
  // while the run is used.
  const TMaskStr& run = a.Pattern.Element(0).Chars;
  const std::u32string s = U"XABAB";
  EXPECT_FALSE(RunMatchesAt(run, s, 1));
  EXPECT_TRUE(RunMatchesAt(run, s, 2));
  EXPECT_TRUE(RunMatchesAt(run, s, 4));
  // Only one character is left at position 5, so the two-character run must fail without reading
  // past the end.
  EXPECT_FALSE(RunMatchesAt(run, s, 5));
  // A trailing run must end exactly at the end; the leading one must start at 1.
  EXPECT_EQ(a.Pattern.FindElement(0, U"AB", 1), 1);
  // The result 0 means not found, which is free for that use because positions start at 1. As the
  // only element, the run must cover the whole text, so the AB at 2 and at 4 do not count.
  EXPECT_EQ(a.Pattern.FindElement(0, s, 1), 0);
}

TEST_F(TextTest, Rates) {
  // A wrong word still fills its blank: "cat" with "mouse" gives 2 and complete. A single space
  // counts as empty, so the question stays incomplete and "dog" earns nothing.
  ExpectTwoBlankRates(2, {2, "cat"}, {3, "d\\?g"},
                      {{-1, "cat", "", 0, false},
                       {-1, "cat", "mouse", 2, true},
                       {-1, "dog", "mouse", 0, true},
                       {-1, "cat", "dog", 5, true},
                       {-1, " ", "dog", 0, false},
                       {6, "cat", "dog", 6, true},
                       {6, "cat", "mouse", 0, true},
                       {6, "cat", "", 0, false}});
}

}  // namespace
}  // namespace nimbrel::testing
