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
