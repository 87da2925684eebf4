/*
 * Checks the utility functions mostly through tables of inputs and expected results, with the edge
 * cases beside the plain ones: rounding, saturation, malformed escapes, embedded NULs and unset
 * locale variables. The tests stand alone, except that the one for temporary names replaces the
 * shared random source and has to put it back for those that run after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "util/IntegerList.h"
#include "util/LocaleInfo.h"
#include "util/MarkProfile.h"
#include "util/Random.h"
#include "util/TestObject.h"
#include "util/TextTools.h"
#include "util/Tools.h"

namespace nimbrel {
namespace {

// 1 of 8 is 12.5 and goes down to 12, while 3 of 8 is 37.5 and goes up to 38; 1 and 3 of 200 give
// 0 and 2 in the same way. A maximum of zero gives 0 instead of a division by zero.
TEST(Support, PercentRoundsHalvesToEven) {
  struct Case {
    int32_t rating, max, percent;
  } cases[] = {{1, 8, 12},  {3, 8, 38}, {1, 3, 33},   {2, 3, 67},  {0, 5, 0},
               {5, 5, 100}, {3, 0, 0},  {-1, 8, -12}, {1, 200, 0}, {3, 200, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(CalcPercent(c.rating, c.max), c.percent) << c.rating << "/" << c.max;
}

// 23 of 40 is exactly 57.5 and 109 of 200 exactly 54.5, so a small floating-point error could tip
// either the wrong way. Results beyond int32_t stop at its limits: INT32_MIN over -1 gives
// INT32_MAX.
TEST(Support, PercentIsExactAndStaysInRange) {
  struct Case {
    int32_t rating, max, percent;
  } cases[] = {{23, 40, 58},
               {109, 200, 54},
               {-23, 40, -58},
               {23, -40, -58},
               {-3, -1, 300},
               {INT32_MAX, 1, INT32_MAX},
               {INT32_MIN, 1, INT32_MIN},
               {INT32_MIN, -1, INT32_MAX},
               {INT32_MAX, INT32_MAX, 100},
               {1, INT32_MIN, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(CalcPercent(c.rating, c.max), c.percent) << c.rating << "/" << c.max;
}

TEST(Support, MarkForTakesTheHighestThresholdReached) {
  // The thresholds are added in two orders, since the choice must not depend on their being
  // sorted. A threshold counts as reached when equalled: 50 gives "3", and 89 still gives "4".
  for (bool reordered : {false, true}) {
    TMarkProfile p;
    p.DefaultMark = "2";
    if (reordered) {
      p.Elements.Add(90, "5");
      p.Elements.Add(50, "3");
      p.Elements.Add(70, "4");
    } else {
      p.Elements.Add(50, "3");
      p.Elements.Add(70, "4");
      p.Elements.Add(90, "5");
    }
    struct Case {
      int32_t percent;
      const char* mark;
    } cases[] = {{0, "2"}, {49, "2"}, {50, "3"}, {89, "4"}, {90, "5"}, {100, "5"}, {-5, "2"}};
    for (const Case& c : cases)
      EXPECT_EQ(p.MarkFor(c.percent), c.mark) << c.percent << " " << reordered;
  }
  TMarkProfile same;
  same.Elements.Add(60, "first");
  same.Elements.Add(60, "second");
  same.Elements.Add(0, "zero");
  same.Elements.Add(-10, "negative");
  EXPECT_EQ(same.MarkFor(75), "first");
  // 10 is above both 0 and -10, yet neither mark is given: thresholds of zero or less are passed
  // over and the default, not set here, is returned.
  EXPECT_EQ(same.MarkFor(10), "");
  TMarkProfile bare;
  bare.DefaultMark = "d";
  EXPECT_EQ(bare.MarkFor(100), "d");
}

TEST(Support, TextHelpers) {
  EXPECT_EQ(CollapseSpaces("  \t\nword"), " word");
  // The length is given because a plain literal would end at the NUL. NUL, CR, LF and the blank
  // form one run and become one space, and the space at the end is kept.
  EXPECT_EQ(CollapseSpaces(std::string("a\0\r\n b ", 7)), "a b ");
  EXPECT_EQ(CollapseSpaces(""), "");
  EXPECT_EQ(CollapseSpaces("abc"), "abc");
  // Unlike CollapseSpaces: the ends go, and NUL is not white space.
  EXPECT_EQ(NormalizeSpace(" \t\r\n a \n\n b\t"), "a b");
  EXPECT_EQ(NormalizeSpace(std::string("a\0 b", 4)), std::string("a\0 b", 4));
  EXPECT_EQ(NormalizeSpace(" \r\n "), "");
  EXPECT_EQ(EscapeXml("\"&<>'"), "&quot;&amp;&lt;&gt;'");
  EXPECT_EQ(LowerAscii("Pic.GIF \xD0\xAF"), "pic.gif \xD0\xAF");
}

// The result is the largest count in any single tag, not the sum: two on a and one on b give 2.
// Equals signs inside values, comments, CDATA, processing instructions and the document type add
// nothing.
TEST(Support, MostXmlAttributesCountsOnlyAttributesOfTags) {
  struct Case {
    const char* xml;
    size_t most;
  } cases[] = {
      {"<a/>", 0},
      {"<a x='1' y=\"2\"><b z='='/></a>", 2},
      {"<a x='>' y='a=b'/>", 2},
      {"<!-- <a x='1' y='2' z='3'/> --><a k='1'/>", 1},
      {"<a><![CDATA[<b p='1' q='2' r='3'/>]]></a>", 0},
      {"<?pi a='1' b='2'?><a/>", 0},
      {"<!DOCTYPE a [<!ENTITY e '<b x=\"1\" y=\"2\">'> <!ATTLIST a c CDATA '='>]><a c='1'/>", 1},
      {"<a x='1", 1},  // cut off in a value
  };
  for (const Case& c : cases)
    EXPECT_EQ(MostXmlAttributes(c.xml), c.most) << c.xml;

  std::string many = "<r";
  // The loop includes the limit itself, so the element has one attribute too many.
  for (size_t i = 0; i <= kMaxXmlAttributes; ++i)
    many += " a" + std::to_string(i) + "='1'";
  many += "/>";
  // Cutting at the last " a" removes one attribute and leaves exactly the limit, which must still
  // pass.
  EXPECT_NO_THROW(CheckXmlAttributeBound(many.substr(0, many.rfind(" a")) + "/>", "it"));
  EXPECT_THAT([&] { CheckXmlAttributeBound(many, "The file"); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  "The file has an element with more than 1000 attributes, far more than any "
                  "real document; it is not read"));
}

TEST(Support, PercentDecodeKeepsMalformedEscapes) {
  EXPECT_EQ(PercentDecode("a+b%20c", false), "a+b c");
  EXPECT_EQ(PercentDecode("a+b%20c", true), "a b c");
  EXPECT_EQ(PercentDecode("%D0%98%d0%b2", false), "\xD0\x98\xD0\xB2");
  EXPECT_EQ(PercentDecode("100%", false), "100%");
  // "%zz" has no hexadecimal digits and "%4" has one too few, so both stay as written.
  EXPECT_EQ(PercentDecode("%zz%4", false), "%zz%4");
}

TEST(Support, IntegerListIndexOfGivesTheFirstPosition) {
  TIntegerList l;
  l.Add(4);
  l.Add(7);
  l.Add(7);
  EXPECT_EQ(l.IndexOf(7), 1);
  EXPECT_EQ(l.IndexOf(5), -1);
}

TEST(Support, TempFileNameIsFreshAndShaped) {
  const std::string name = TempFileName();
  const std::filesystem::path p(name);
  EXPECT_EQ(p.extension(), ".tmp");
  EXPECT_EQ(p.stem().string().size(), 8u);
  EXPECT_EQ(name.substr(0, TempFolder().size()), TempFolder());
  EXPECT_FALSE(std::filesystem::exists(p));

  // Names do not come from the draws' source: a run replayed from its seed must draw the
  // same questions whatever files were named meanwhile.
  SetRandomSource(std::make_unique<TSeededRandom>(5));
  const std::string taken = TempFileName();
  // The file now exists under the first name, and the stream is closed at the end of this
  // statement.
  std::ofstream(taken).put('x');
  SetRandomSource(std::make_unique<TSeededRandom>(5));
  const uint32_t draw = Random().Below(1000000);
  SetRandomSource(std::make_unique<TSeededRandom>(5));
  const std::string fresh = TempFileName();
  // The name was made between the seeding and this draw. Getting the same number as without it
  // shows that naming took nothing from the seeded source.
  EXPECT_EQ(Random().Below(1000000), draw);
  std::filesystem::remove(taken);
  // Keeps the seeded source from staying in force for later tests.
  SetRandomSource(nullptr);
  EXPECT_NE(fresh, taken);
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

}  // namespace
}  // namespace nimbrel

// The first of the three values that is neither null nor empty decides. With "", "C" and
// "ru_RU.UTF-8" the empty one is skipped and "C" settles it, so the formats are not regional. "C"
// and "POSIX" count as plain, with or without an encoding after them.
TEST(Support, RegionalFormatsFollowTheTimeLocaleInForce) {
  struct Case {
    const char *all, *time, *lang;
    bool regional;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
      {nullptr, nullptr, "ru_RU.UTF-8", true},
      {nullptr, nullptr, "C.UTF-8", false},
      {"C.UTF-8", nullptr, "ru_RU.UTF-8", false},
      {nullptr, "POSIX", "ru_RU.UTF-8", false},
      {"", "C", "ru_RU.UTF-8", false},
      {"de_DE.UTF-8", nullptr, "C", true},
  };
  // Null is printed as a dash because streaming a null char pointer is undefined.
  for (const Case& c : cases)
    EXPECT_EQ(nimbrel::HasRegionalFormats(c.all, c.time, c.lang), c.regional)
        << (c.all ? c.all : "-") << " " << (c.time ? c.time : "-") << " "
        << (c.lang ? c.lang : "-");
}
