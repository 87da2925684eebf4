/*
 * Encrypts documents into XML envelopes and opens them again, checking the bytes written, the
 * envelope shapes accepted and the message given when one cannot be opened. The fixture imports
 * the player's key pair into a key store, Seal encrypts for that key's public half, and Open reads
 * the bytes through a second manager on the same key pair. An envelope carries two Base64 values:
 * the session key, encrypted for the player, and the document encrypted under it. Loading bad
 * bytes throws nothing; the failure surfaces when DecryptDocument is called.
 */
#include "crypto/XmlCrypt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto/Base64.h"
#include "crypto/CryptoTestSupport.h"

namespace nimbrel {
namespace {

using testing::PlayerKey;

const std::string kBom = "\xEF\xBB\xBF";
// Ends with the closing bracket of the tag, so tests can put their own content after it; the ds
// prefix declared here is the one KeyInfo is written with.
const std::string kStartTag =
    "<EncryptedData xmlns=\"http://www.w3.org/2001/04/xmlenc#\" "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.w3.org/2001/04/xmlenc# xenc-schema.xsd\">";

// The envelope layout around two Base64 values.
std::string Envelope(const std::string& keyValue, const std::string& cipherValue) {
  return kBom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + kStartTag +
         "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue><![CDATA[" + keyValue +
         "]]></CipherValue></CipherData></EncryptedKey></ds:KeyInfo><CipherData><CipherValue><!"
         "[CDATA[" +
         cipherValue + "]]></CipherValue></CipherData></EncryptedData>";
}

class XmlCryptTest : public ::testing::Test {
 protected:
  XmlCryptTest() : crypt(store), envelope(crypt) {
    // The container name goes in first: without a name the manager cannot reach a key pair, as
    // DecryptingNeedsTheKeyPair shows.
    crypt.KeyStoreName = "Envelope.Container";
    crypt.ImportProtectedKey(PlayerKey().ProtectedPrivateKeyBlob(), std::string(kPassPhrase));
  }

  // Encrypts `document` for the player's key; returns the saved envelope.
  std::string Seal(const std::string& document, std::string* keyValue = nullptr,
                   std::string* cipherValue = nullptr) {
    // EncryptDocument overwrites its argument with the cipher text, so it gets a copy, and
    // afterwards data is what the envelope's cipher value must encode.
    std::string data = document;
    envelope.EncryptDocument(data, Base64Encode(PlayerKey().PublicKeyBlob()));
    const std::string bytes = envelope.SaveEnvelope();
    // The marker is 9 characters long, and its first occurrence opens the session key, because the
    // key information is written ahead of the cipher data.
    const size_t keyAt = bytes.find("<![CDATA[") + 9;
    const std::string key = bytes.substr(keyAt, bytes.find("]]>", keyAt) - keyAt);
    if (keyValue) *keyValue = key;
    if (cipherValue) *cipherValue = Base64Encode(data);
    return bytes;
  }

  // The reader shares only the crypt manager with the writer, so everything else has to come from
  // the bytes. The output starts out filled to show that decrypting replaces its content.
  std::string Open(const std::string& bytes) {
    TXmlCryptManager reader(crypt);
    reader.LoadEnvelope(bytes);
    std::string output = "left over";
    reader.DecryptDocument(output);
    return output;
  }

  // Members are built in the order they are declared, so the store must stand before the crypt
  // manager that takes it, and that one before the envelope manager.
  TKeyStore store;
  TCryptManager crypt;
  TXmlCryptManager envelope;
  const std::string document = kBom +
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test-results>"
                               "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd & <x/></test-results>";
};

TEST_F(XmlCryptTest, WritesTheLayoutByteForByte) {
  std::string keyValue, cipherValue;
  const std::string bytes = Seal(document, &keyValue, &cipherValue);
  EXPECT_EQ(bytes, Envelope(keyValue, cipherValue));
  // The first LF belongs to the first CR LF, and the next check finds no second LF: the only line
  // break is the one after the XML declaration.
  EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
  EXPECT_EQ(bytes.find('\n', bytes.find('\n') + 1), std::string::npos);
  // The SIMPLEBLOB of a 1024-bit key: 140 bytes, 188 characters, one pad character.
  EXPECT_EQ(keyValue.size(), 188u);
  // 140 bytes are 46 groups of three with two bytes over, which makes 47 groups of four
  // characters, the last one holding three characters and one '='.
  EXPECT_EQ(keyValue.back(), '=');
  EXPECT_NE(keyValue[186], '=');
  EXPECT_EQ(Base64Decode(keyValue).size(), 140u);
}

TEST_F(XmlCryptTest, CipherValueIsFourCharactersPerThreeBytes) {
  // The cipher text is as long as the document, so the formula can take n directly: 1 byte gives 4
  // characters, 4 bytes give 8, and 1001 bytes give 334 groups, or 1336 characters.
  for (size_t n : {1, 2, 3, 4, 5, 6, 100, 1001}) {
    std::string cipherValue;
    const std::string bytes = Seal(std::string(n, 'd'), nullptr, &cipherValue);
    EXPECT_EQ(cipherValue.size(), (n + 2) / 3 * 4) << n;
    EXPECT_NE(bytes.find("<CipherData><CipherValue><![CDATA[" + cipherValue + "]]>"),
              std::string::npos);
  }
}

TEST_F(XmlCryptTest, RoundTripsAndLeavesTheCipherTextInData) {
  std::string data = document;
  envelope.EncryptDocument(data, Base64Encode(PlayerKey().PublicKeyBlob()));
  EXPECT_EQ(data.size(), document.size());
  EXPECT_NE(data, document);
  const std::string bytes = envelope.SaveEnvelope();
  EXPECT_EQ(Open(bytes), document);

  // A loaded envelope saves back to the same bytes.
  TXmlCryptManager reader(crypt);
  // Nothing is decrypted here: saving depends on the loaded envelope alone.
  reader.LoadEnvelope(bytes);
  EXPECT_EQ(reader.SaveEnvelope(), bytes);
}

TEST_F(XmlCryptTest, ReadsEnvelopesOfOtherShapes) {
  std::string keyValue, cipherValue;
  Seal(document, &keyValue, &cipherValue);
  // Breaks a value into lines of 76 characters with CR LF and two blanks after each, the last
  // included, so decoding has to skip white space both inside a value and at its end.
  auto wrapped = [](const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 76)
      out += text.substr(at, 76) + "\r\n  ";
    return out;
  };
  const std::string start = "<?xml version=\"1.0\"?>\n" + kStartTag;
  const std::string keyInfo = "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue>" + keyValue +
                              "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>";
  const std::string cipherData =
      "<CipherData><CipherValue>" + cipherValue + "</CipherValue></CipherData>";
  // The first case binds ds to another namespace and has another root name and still opens, so
  // neither of the two is held against an envelope. Empty bytes mark the UTF-16 case, which is
  // built in the loop.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another root name", "<Envelope xmlns:ds=\"urn:x\">" + keyInfo + cipherData + "</Envelope>"},
      {"plain text values, no BOM", start + keyInfo + cipherData + "</EncryptedData>"},
      {"cipher data first", start + cipherData + keyInfo + "</EncryptedData>"},
      {"indented, values wrapped",
       start + "\n  <ds:KeyInfo>\n <EncryptedKey><CipherData><CipherValue>\n" + wrapped(keyValue) +
           "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>\n  <CipherData>"
           "<CipherValue><![CDATA[" +
           wrapped(cipherValue) + "]]></CipherValue></CipherData>\n</EncryptedData>\n"},
      {"UTF-16 envelope", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = c.bytes;
    if (bytes.empty()) {  // the same envelope in UTF-16LE with its BOM
      const std::string ascii = "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + kStartTag +
                                keyInfo + cipherData + "</EncryptedData>";
      bytes = "\xFF\xFE";
      // The text is pure ASCII, so a zero byte after each character is all that UTF-16LE needs.
      for (char ch : ascii)
        bytes += std::string{ch, '\0'};
    }
    EXPECT_EQ(Open(bytes), document);
  }
}

// Big cipher values in CDATA sections are read by a way of their own; the tree must be the
// one the whole text gives, which a document type declaration in front makes the parser read.
TEST_F(XmlCryptTest, BigCDataValuesReadAsTheWholeTextDoes) {
  std::string keyValue, cipherValue;
  // 6000 bytes make 8000 Base64 characters, so the halves taken below are 4000 characters each and
  // the cut falls between two groups of four.
  const std::string big(6000, 'd');
  Seal(big, &keyValue, &cipherValue);
  std::string wrapped;
  // Odd multiples of 76 leave a remainder and end in CR LF, even ones end in a lone CR, beginning
  // with the first line; an XML parser must hand both on as LF.
  for (size_t at = 0; at < cipherValue.size(); at += 76)
    wrapped += cipherValue.substr(at, 76) + (at % 152 ? "\r\n" : "\r");
  const std::string keyInfo = "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue><![CDATA[" +
                              keyValue +
                              "]]></CipherValue></CipherData></EncryptedKey></ds:KeyInfo>";
  // Hides the fixture member of the same name. The prolog lands before the root element, the value
  // inside the outer CipherValue.
  auto envelope = [&](const std::string& prolog, const std::string& value) {
    return kBom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + prolog + kStartTag + keyInfo +
           "<CipherData><CipherValue>" + value + "</CipherValue></CipherData></EncryptedData>";
  };
  const std::string half = cipherValue.substr(0, cipherValue.size() / 2);
  const std::string rest = cipherValue.substr(half.size());
  // The AAAA and BBBB sections sit in a comment, an instruction or an attribute value, where CDATA
  // markers have no meaning, so taking them for sections would give another tree. A bare '<' in an
  // attribute value is not well-formed XML, hence that case fails.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;  // what opening it says; null when it opens
  } cases[] = {
      {"as written", envelope("", "<![CDATA[" + cipherValue + "]]>"), nullptr},
      {"lines ending in CR LF and CR", envelope("", "<![CDATA[" + wrapped + "]]>"), nullptr},
      {"two sections in a row", envelope("", "<![CDATA[" + half + "]]><![CDATA[" + rest + "]]>"),
       nullptr},
      {"sections in comments and instructions",
       envelope("<!--> <![CDATA[AAAA]]> --><?pi <![CDATA[BBBB]]> ?>",
                "<![CDATA[" + cipherValue + "]]>"),
       nullptr},
      {"a section that is not Base64", envelope("", "<![CDATA[" + cipherValue + "%]]>"),
       "Unable Decrypt Message"},
      {"a section that is not ASCII", envelope("", "<![CDATA[" + cipherValue + "\xD0\xB9]]>"),
       "Unable Decrypt Message"},
      {"a character XML does not allow", envelope("", "<![CDATA[" + cipherValue + "\x01]]>"),
       "Unable Extract Session Key"},
      {"a section in an attribute value",
       envelope("", "<x a=\"<![CDATA[AAAA]]>\"/><![CDATA[" + cipherValue + "]]>"),
       "Unable Extract Session Key"},
      {"a section left open", envelope("", "<![CDATA[" + cipherValue),
       "Unable Extract Session Key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXmlCryptManager reader(crypt), whole(crypt);
    reader.LoadEnvelope(c.bytes);
    std::string withDoctype = c.bytes;
    withDoctype.insert(withDoctype.find("<EncryptedData"), "<!DOCTYPE EncryptedData>");
    whole.LoadEnvelope(withDoctype);
    std::string expected = whole.SaveEnvelope();
    // Saving puts the declaration on a line of its own: CR LF and 24 characters, 26 in all, are
    // cut out before the two texts are compared. A saved text without that line is compared as it
    // stands.
    const size_t doctype = expected.find("\r\n<!DOCTYPE EncryptedData>");
    if (doctype != std::string::npos) expected.erase(doctype, 26);
    EXPECT_EQ(reader.SaveEnvelope(), expected);
    std::string output = "untouched";
    if (c.message) {
      EXPECT_THAT([&] { reader.DecryptDocument(output); },
                  ::testing::ThrowsMessage<std::runtime_error>(c.message));
    } else {
      reader.DecryptDocument(output);
      EXPECT_EQ(output, big);
    }
  }
}

TEST_F(XmlCryptTest, ReportsEnvelopesItCannotOpen) {
  std::string keyValue, cipherValue;
  Seal(document, &keyValue, &cipherValue);
  const std::string keyInfo = "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue>" + keyValue +
                              "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>";
  const std::string cipherData =
      "<CipherData><CipherValue>" + cipherValue + "</CipherValue></CipherData>";
  // Both prefixes name the same namespace, so the dsig case differs from a good envelope in its
  // prefix alone: KeyInfo is found by the prefix as written.
  auto root = [](const std::string& inner) {
    return "<EncryptedData xmlns:ds=\"urn:ds\" xmlns:dsig=\"urn:ds\">" + inner + "</EncryptedData>";
  };
  testing::TTempFolder dir;
  // The file holds a good cipher value, so if the parser did load the external entity, that case
  // would open instead of failing.
  testing::WriteFile(dir / "value.txt", cipherValue);
  // Each entity from b on repeats the one before it 16 times, so g stands for 16 to the power of
  // 6, or 16,777,216 copies of a, and the four references in the case ask for 67,108,864.
  const std::string laughs =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>";
  // The message names the step that failed. Input that does not parse counts as a missing session
  // key. Blank plain text counts as no value, while blanks in a CDATA section count as one and
  // fail at the import. The comment of 10,500,000 blanks takes its case over the limits although
  // its values are good.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty member", "", "Unable Extract Session Key"},
      {"not XML", "PK\x03\x04 garbage", "Unable Extract Session Key"},
      {"cut short", Seal(document).substr(0, 300), "Unable Extract Session Key"},
      {"no key information", root(cipherData), "Unable Extract Session Key"},
      {"empty key value",
       root("<ds:KeyInfo><EncryptedKey><CipherData><CipherValue><![CDATA[]]></CipherValue>"
            "</CipherData></EncryptedKey></ds:KeyInfo>" +
            cipherData),
       "Unable Extract Session Key"},
      {"blank key value",
       root("<ds:KeyInfo><EncryptedKey><CipherData><CipherValue> \r\n </CipherValue>"
            "</CipherData></EncryptedKey></ds:KeyInfo>" +
            cipherData),
       "Unable Extract Session Key"},
      {"another prefix for the signature namespace",
       root("<dsig:KeyInfo><EncryptedKey><CipherData><CipherValue>" + keyValue +
            "</CipherValue></CipherData></EncryptedKey></dsig:KeyInfo>" + cipherData),
       "Unable Extract Session Key"},
      {"no own cipher data", root(keyInfo), "Unable Extract Cipher Data"},
      {"empty cipher value", root(keyInfo + "<CipherData><CipherValue/></CipherData>"),
       "Unable Extract Cipher Data"},
      {"external entity is not loaded",
       "<!DOCTYPE EncryptedData [<!ENTITY v SYSTEM \"file://" + dir / "value.txt" + "\">]>" +
           root(keyInfo + "<CipherData><CipherValue>&v;</CipherValue></CipherData>"),
       "Unable Extract Cipher Data"},
      {"entity expansion bomb",
       laughs + root(keyInfo + "<CipherData><CipherValue>&g;&g;&g;&g;"
                               "</CipherValue></CipherData>"),
       "Unable Extract Session Key"},
      {"blanks in a CDATA key value",
       root("<ds:KeyInfo><EncryptedKey><CipherData><CipherValue><![CDATA[ \r\n ]]>"
            "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>" +
            cipherData),
       "Unable Import Session Key"},
      {"over the parser's size limits, with a DTD",
       "<!--" + std::string(10'500'000, ' ') + "-->" + "<!DOCTYPE EncryptedData [<!ENTITY v \"" +
           cipherValue + "\">]>" +
           root(keyInfo + "<CipherData><CipherValue>&v;</CipherValue></CipherData>"),
       "Unable Extract Session Key"},
      {"key value not Base64",
       root("<ds:KeyInfo><EncryptedKey><CipherData><CipherValue>%%%%"
            "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>" +
            cipherData),
       "Unable Import Session Key"},
      {"key value of another blob",
       root("<ds:KeyInfo><EncryptedKey><CipherData><CipherValue>" +
            Base64Encode(PlayerKey().PublicKeyBlob()) +
            "</CipherValue></CipherData></EncryptedKey></ds:KeyInfo>" + cipherData),
       "Unable Import Session Key"},
      {"cipher value not Base64",
       root(keyInfo + "<CipherData><CipherValue>abc"
                      "</CipherValue></CipherData>"),
       "Unable Decrypt Message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXmlCryptManager reader(crypt);
    EXPECT_NO_THROW(reader.LoadEnvelope(c.bytes));
    std::string output = "untouched";
    EXPECT_THAT([&] { reader.DecryptDocument(output); },
                ::testing::ThrowsMessage<std::runtime_error>(c.message));
    // The output may change only when decryption succeeds, so a caller keeps what it had after a
    // failure.
    EXPECT_EQ(output, "untouched");
  }
}

// A cipher value beyond the XML parser's default text limit of 10,000,000 characters.
TEST_F(XmlCryptTest, OpensDocumentsOverSevenAndAHalfMegabytes) {
  std::string large = document;
  // 8,000,000 bytes make at least 10,666,668 Base64 characters, while 7,500,000 bytes would just
  // reach the limit of 10,000,000.
  while (large.size() < 8'000'000)
    large += "<question-out number=\"1\"><text>Вопрос</text></question-out>\r\n";
  const std::string bytes = Seal(large);
  ASSERT_GT(bytes.size(), 10'000'000u);
  EXPECT_EQ(Open(bytes), large);
}

TEST_F(XmlCryptTest, DecryptingNeedsTheKeyPair) {
  const std::string bytes = Seal(document);
  TKeyStore emptyStore;
  TCryptManager fresh(emptyStore);
  TXmlCryptManager reader(fresh);
  // Loading works with no key at hand; what is missing shows in two stages, first the container
  // name and then the key pair under that name.
  reader.LoadEnvelope(bytes);
  std::string output;
  EXPECT_THAT([&] { reader.DecryptDocument(output); },
              ::testing::ThrowsMessage<std::runtime_error>("KeyStoreName Must be set"));
  // Set after the reader was built and still seen by it, so the reader must work on this manager
  // itself and not on a copy.
  fresh.KeyStoreName = "Envelope.Container";
  EXPECT_THAT([&] { reader.DecryptDocument(output); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable Get User Key"));
}

TEST_F(XmlCryptTest, RefusesKeyTextsThatAreNotPublicKeys) {
  // Gives the fixture's manager a good envelope before the refusals; the end of the test compares
  // its size with that of a new save.
  const std::string before = Seal(document);
  // The private key blob is good Base64 of a real key but of the wrong kind, so a text that
  // decodes is not yet a key to accept.
  for (const std::string& keyText :
       {std::string(), std::string("not base64!"), Base64Encode(PlayerKey().PrivateKeyBlob()),
        Base64Encode("short")}) {
    std::string data = document;
    EXPECT_THAT([&] { envelope.EncryptDocument(data, keyText); },
                ::testing::ThrowsMessage<std::runtime_error>("Unable Import Public Key"));
    // Encryption works in place, so a refused key text must leave every byte of data as it was.
    EXPECT_EQ(data, document);
  }
  // The envelope document built before stays as it was.
  EXPECT_EQ(envelope.SaveEnvelope().size(), before.size());
}

}  // namespace
}  // namespace nimbrel
