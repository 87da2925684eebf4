/*
 * Checks that built-in resources are found by name in any case, and that a missing name gives an
 * empty result from Find but an exception from Get.
 */
#include "resources/BuiltinResources.h"

#include <gtest/gtest.h>

using namespace nimbrel;

TEST(BuiltinResources, MissingNameIsNotFound) {
  EXPECT_FALSE(resources::Find("NO_SUCH_RESOURCE").has_value());
  EXPECT_THROW(resources::Get("NO_SUCH_RESOURCE"), std::runtime_error);
}

TEST(BuiltinResources, NamesCompareWithoutCase) {
  for (const std::string& name : resources::Names()) {
    std::string lower;
    for (char c : name)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto a = resources::Find(name), b = resources::Find(lower);
    ASSERT_TRUE(a && b) << name;
    // Compares addresses, so both spellings must reach the same stored bytes.
    EXPECT_EQ(a->data(), b->data());
  }
}
