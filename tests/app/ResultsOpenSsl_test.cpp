// The encrypted results the player writes, opened by an independent implementation: the
// openssl program with the author's PEM key from nimbrel-pack keygen, and none of our code
// but the ZIP reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PlayedResults.h"
#include "PlayerFixture.h"
#include "crypto/CryptoTestSupport.h"

namespace nimbrel::testing {
namespace {

// Cuts EXPECTED off the front of TEXT; false when TEXT does not start with it.
bool Consume(std::string& text, const std::string& expected) {
  if (text.compare(0, expected.size(), expected) != 0) return false;
  text.erase(0, expected.size());
  return true;
}

// The content of the CDATA section at the front of TEXT, cut off.
std::string ConsumeCdata(std::string& text) {
  if (!Consume(text, "<![CDATA[")) return "";
  size_t end = text.find("]]>");
  std::string content = text.substr(0, end);
  text.erase(0, end == std::string::npos ? text.size() : end + 3);
  return content;
}

TEST(ResultsOpenSsl, TheAuthorOpensEncryptedResultsWithTheOpensslProgram) {
  if (!OpenSsl("version")) GTEST_SKIP() << "the openssl program is not installed";
  const TPlayedResults& played = TPlayedResults::Get();
  auto sealed = ZipMembers(ReadFile(played.Sealed));
  auto plain = ZipMembers(ReadFile(played.Plain));
  ASSERT_FALSE(sealed.empty());
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(sealed[0].first, "scontent.xml");
  ASSERT_EQ(plain[0].first, "content.xml");
  // The seal follows the document; the pictures travel unencrypted, the same in both.
  ASSERT_EQ(sealed.size(), 3u);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(sealed[1].first, "nimbrel-seal.txt");
  EXPECT_EQ(plain[1].first, "nimbrel-seal.txt");
  EXPECT_EQ(sealed[2], plain[2]);
  EXPECT_EQ(sealed[2].first, "pictures/pentagon.png");
  EXPECT_EQ(sealed[2].second,
            ReadFile(std::string(NIMBREL_SOURCE_DIR) + "/samples/demo/pictures/pentagon.png"));

  // The envelope, taken apart by its fixed layout.
  std::string rest = sealed[0].second;
  ASSERT_TRUE(Consume(rest,
                      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<EncryptedData xmlns=\"http://www.w3.org/2001/04/xmlenc#\" "
                      "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xsi:schemaLocation=\"http://www.w3.org/2001/04/xmlenc# xenc-schema.xsd\">"
                      "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue>"))
      << rest.substr(0, 400);
  const std::string keyText = ConsumeCdata(rest);
  ASSERT_TRUE(Consume(rest,
                      "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>"
                      "<CipherData><CipherValue>"))
      << rest.substr(0, 200);
  const std::string cipherText = ConsumeCdata(rest);
  EXPECT_EQ(rest, "</CipherValue></CipherData></EncryptedData>");
  EXPECT_EQ(keyText.size(), 188u);

  TTempFolder dir;
  WriteFile(dir / "key.b64", keyText);
  WriteFile(dir / "cipher.b64", cipherText);
  ASSERT_TRUE(OpenSsl("base64 -d -A -in " + dir / "key.b64" + " -out " + dir / "key.blob"));
  ASSERT_TRUE(OpenSsl("base64 -d -A -in " + dir / "cipher.b64" + " -out " + dir / "cipher"));
  // SIMPLEBLOB: type 1, version 2, RC4, wrapped by an RSA exchange key, then the RSA
  // PKCS#1 v1.5 cipher text in little-endian order.
  const std::string keyBlob = ReadFile(dir / "key.blob");
  ASSERT_EQ(keyBlob.size(), 140u);
  EXPECT_EQ(Hex(keyBlob.substr(0, 12)), "010200000168000000a40000");
  std::string wrapped = keyBlob.substr(12);
  std::reverse(wrapped.begin(), wrapped.end());
  WriteFile(dir / "wrapped", wrapped);
  ASSERT_TRUE(OpenSsl("pkeyutl -decrypt -inkey " + played.AuthorPem + " -in " + dir / "wrapped" +
                      " -out " + dir / "session"));
  const std::string session = ReadFile(dir / "session");
  ASSERT_EQ(session.size(), 16u) << "a 128-bit RC4 key";
  ASSERT_TRUE(OpenSsl("enc -d -rc4 -K " + Hex(session) +
                      " -nosalt -provider legacy -provider default -in " + dir / "cipher" +
                      " -out " + dir / "results.xml"));
  const std::string document = ReadFile(dir / "results.xml");

  // The results document, byte for byte what the copy without a key wrote for the same run.
  EXPECT_EQ(document.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<test-results>",
                           0),
            0u)
      << document.substr(0, 200);
  EXPECT_NE(document.find("<user><first-name>Мария</first-name><last-name>Иванова</last-name>"
                          "<patronymic-name>Петровна</patronymic-name>"),
            std::string::npos);
  EXPECT_NE(document.find("<test>Демонстрационный тест</test>"), std::string::npos);
  EXPECT_EQ(document, plain[0].second);
}

}  // namespace
}  // namespace nimbrel::testing
