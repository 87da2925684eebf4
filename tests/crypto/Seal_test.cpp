/*
 * Makes a seal for a document and parses it back, then checks that it matches only those bytes
 * under that key and that altered seal texts are refused.
 */
#include "crypto/Seal.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

TEST(Seal, SealsTheDocumentBytesUnderTheCopysKey) {
  const std::string key = NewSealKey(), other = NewSealKey();
  ASSERT_EQ(key.size(), kSealKeySize);
  EXPECT_NE(key, other);
  const std::string id = SealKeyId(key);
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

  const std::string document = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<test-results/>";
  const std::string text = MakeSeal(document, key);
  EXPECT_EQ(text.rfind("nimbrel-seal 1\nkey " + id + "\nhmac-sha256 ", 0), 0u);
  auto seal = ParseSeal(text);
  ASSERT_TRUE(seal);
  EXPECT_EQ(seal->KeyId, id);
  EXPECT_TRUE(SealMatches(document, key, *seal));
  EXPECT_FALSE(SealMatches(document, other, *seal));
  std::string changed = document;
  // Flipping the lowest bit turns the closing '>' into '?', so the length stays the same; the
  // space added below covers a different length.
  changed.back() ^= 1;
  EXPECT_FALSE(SealMatches(changed, key, *seal));
  EXPECT_FALSE(SealMatches(document + " ", key, *seal));

  // The key file reads back; anything else does not.
  EXPECT_EQ(ReadSealKeyText(SealKeyFileText(key)), key);
  EXPECT_FALSE(ReadSealKeyText("c2hvcnQ=\n"));
  EXPECT_FALSE(ReadSealKeyText("not base64!"));
}

TEST(Seal, OnlyTheExactFormReads) {
  const std::string good = MakeSeal("doc", NewSealKey());
  // An upper-case 'A' near the end is refused whatever digit stood there. In the list below, index
  // 14 follows the version digit and index 20 is the second character of the key id.
  std::string upper = good;
  upper[upper.size() - 2] = 'A';
  for (const std::string& bad :
       {std::string(), good.substr(0, good.size() - 1), good + "\n",
        "nimbrel-seal 2" + good.substr(14), good.substr(0, 20) + "g" + good.substr(21), upper}) {
    EXPECT_FALSE(ParseSeal(bad)) << bad;
  }
  EXPECT_TRUE(ParseSeal(good));
}

}  // namespace
}  // namespace nimbrel
