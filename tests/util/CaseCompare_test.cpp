#include <gtest/gtest.h>

#include "util/TextTools.h"

using namespace nimbrel;

// Whatever the machine's locale (CI runs under C.UTF-8), comparison ignores case only.
TEST(SameTextLocale, IgnoresCaseButNotLetters) {
  EXPECT_TRUE(SameTextLocale("paris", "Paris"));
  EXPECT_TRUE(SameTextLocale("МОСКВА", "москва"));
  EXPECT_FALSE(SameTextLocale("ёж", "еж"));
  EXPECT_FALSE(SameTextLocale("Rome", "Roma"));
}

// What the collation gives beyond lower-casing (and so that ICU's collation is found at run
// time): width variants of a letter differ only as case variants do.
TEST(SameTextLocale, ComparesAsTheCollationDoes) {
  EXPECT_TRUE(SameTextLocale("\uff21\uff22\uff23", "abc"));  // full-width ABC
  EXPECT_TRUE(SameTextLocale("CAF\u00c9", "cafe\u0301"));
  EXPECT_FALSE(SameTextLocale("caf\u00e9", "cafe"));
}
