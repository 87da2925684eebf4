/*
 * Checks that a digest built up part by part equals the one taken over the whole text, and that
 * known inputs give their known digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/OpenSsl.h"

namespace nimbrel {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

TEST(Sha256, PartsGivenOneAfterAnotherDigestAsTheWhole) {
  const std::string whole = "abc" + std::string(1000, 'x') + "end";
  ossl::TSha256 parts;
  parts.Add("");
  parts.Add(whole.substr(0, 1));
  parts.Add("");
  // Of the 1006 characters, index 0 is already in, this part takes 1 to 700, and the last part
  // takes the remaining 305.
  parts.Add(whole.substr(1, 700));
  parts.Add(whole.substr(701));
  EXPECT_EQ(parts.Finish(), ossl::Sha256(whole));

  ossl::TSha256 abc;
  abc.Add("abc");
  EXPECT_EQ(Hex(abc.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ossl::TSha256 nothing;
  EXPECT_EQ(Hex(nothing.Finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Spent once finished: no digest that would pass for another input's.
  EXPECT_EQ(nothing.Finish(), "");
}

}  // namespace
}  // namespace nimbrel
