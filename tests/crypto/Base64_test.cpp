#include "crypto/Base64.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nimbrel {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct {
    const char* plain;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.plain) << c.text;
  }
}

TEST(Base64, RoundTripsEveryByteOnOneLine) {
  std::string bytes;
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < 256; ++i)
      bytes.push_back(static_cast<char>(i));
  for (size_t length : {size_t{1}, size_t{2}, size_t{255}, size_t{256}, bytes.size()}) {
    const std::string part = bytes.substr(0, length);
    const std::string text = Base64Encode(part);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64Decode(text), part);
  }
  // The alphabet's last two characters are "+" and "/".
  EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, SkipsWhiteSpace) {
  EXPECT_EQ(Base64Decode(" Zm9v\r\nYmFy\n"), "foobar");
  EXPECT_EQ(Base64Decode("Zm9v\tYg=\n="), "foob");
  EXPECT_EQ(Base64Decode(" \r\n"), "");
  // Blanks inside a group of four.
  EXPECT_EQ(Base64Decode("Zm 9vYm\nFyYmF6"), "foobarbaz");
}

TEST(Base64, RejectsInvalidText) {
  for (const char* text : {"Zg=", "Z", "Zm9vY", "Zg===", "Z===", "====", "=Zg=", "Zg==Zg==",
                           "Zg==AAAA", "Zm9v!A==", "Zm-v", "Zm_v", "Zg=A", "\xc3\xa9\xc3\xa9"}) {
    EXPECT_FALSE(TryBase64Decode(text).has_value()) << text;
    EXPECT_THROW(Base64Decode(text), std::runtime_error) << text;
  }
  EXPECT_FALSE(TryBase64Decode(std::string("Zg\0=", 4)).has_value());
}

}  // namespace
}  // namespace nimbrel
