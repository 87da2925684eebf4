// Reading the document: encodings, the DTD handed over through a temporary file, refused
// external entities and the reader's own failures.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/TestParser.h"
#include "support/TempFolder.h"

using namespace nimbrel;
namespace fs = std::filesystem;

namespace {

// There is no line break at the end, so a test that counts lines adds its own.
const char kHead[] = "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">";

// Taking the parser from the caller lets a test install its own DTD hook first. The model is
// thrown away, and an empty result means success.
std::string Failure(TTestParserObj& parser, const std::string& xml) {
  TTestDoc test;
  try {
    parser.ParseTest(xml, test);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string Failure(const std::string& xml) {
  TTestParserObj parser;
  return Failure(parser, xml);
}

// Points TMPDIR at a fresh folder for the test's temporary files.
class TempDir {
 public:
  TempDir() {
    const char* old = std::getenv("TMPDIR");
    // The value is copied before setenv below, which may invalidate the pointer that getenv
    // returned.
    if (old) old_ = old;
    had_ = old != nullptr;
    path_ = folder_.Path().string();
    setenv("TMPDIR", path_.c_str(), 1);
  }
  // An unset variable and an empty one are different states, so had_ decides between restoring and
  // removing. This body runs before the members are destroyed, so TMPDIR no longer names the
  // folder when folder_ goes.
  ~TempDir() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  bool Empty() const { return fs::is_empty(path_); }

 private:
  nimbrel::testing::TTempFolder folder_{"nimbrel-parser"};
  std::string path_, old_;
  bool had_ = false;
};

TEST(ParserReader, ReadsTheFourEncodings) {
  // "Тест é" in each encoding that can hold it.
  const std::string utf8 = "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82";
  struct TCase {
    const char* encoding;
    std::string name;      // the name element's text in that encoding
    std::string expected;  // UTF-8
    std::string bom = "";  // bytes ahead of the declaration
  };
  // Latin-1 has no Cyrillic letters, so its row uses another word. The second row repeats the
  // first with a byte-order mark, which must not end up in the name.
  const TCase cases[] = {
      {"UTF-8", utf8, utf8},
      {"UTF-8", utf8, utf8, "\xEF\xBB\xBF"},
      {"Windows-1251", "\xD2\xE5\xF1\xF2", utf8},
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
  };
  for (const TCase& c : cases) {
    std::string xml = c.bom + "<?xml version=\"1.0\" encoding=\"" + c.encoding + "\"?>" + kHead +
                      "<test><name>" + c.name + "</name></test>";
    TTestParserObj parser;
    TTestDoc test;
    parser.ParseTest(xml, test);
    EXPECT_EQ(test.Name, c.expected) << c.encoding;
  }
  // UTF-16, little-endian with its byte-order mark and big-endian.
  std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
      u"<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\"><test><name>\u0422\u0435\u0441\u0442"
      u"</name></test>";
  for (bool little : {true, false}) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t ch : text) {
      // Each UTF-16 unit is split into its bytes: U+0422 gives lo 0x22 and hi 0x04, written 22 04
      // in little-endian and 04 22 in big-endian.
      char lo = static_cast<char>(ch & 0xFF), hi = static_cast<char>(ch >> 8);
      // The brace form makes a two-byte string even when one byte is zero, as it is for the ASCII
      // characters here.
      bytes += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    TTestParserObj parser;
    TTestDoc test;
    parser.ParseTest(bytes, test);
    EXPECT_EQ(test.Name, utf8) << (little ? "UTF-16LE" : "UTF-16BE");
  }
}

TEST(ParserReader, DtdComesThroughATemporaryFileThatIsDeleted) {
  TempDir tmp;
  TTestParserObj parser;
  std::string seenName, seenPath;
  mode_t seenMode = 0;
  {
    TDtdResolver resolver(parser);
    // The resolver has already set its hook on the parser. The copy lets the wrapper below call it
    // and watch the name, path and mode on the way.
    auto inner = parser.OnResolveDtd;
    parser.OnResolveDtd = [&](const std::string& name) {
      seenName = name;
      seenPath = inner(name);
      struct stat st {};
      // The mode is read while the file exists. If stat fails, seenMode stays 0 and the check for
      // 0600 fails.
      if (stat(seenPath.c_str(), &st) == 0) seenMode = st.st_mode & 0777;
      return seenPath;
    };
    TTestDoc test;
    parser.ParseTest(
        "<!DOCTYPE test SYSTEM \"dir/xtf_V1P1.DTD\"><test><questions><single/></questions></test>",
        test);
    EXPECT_EQ(test.Questions.Count(), 1);
    EXPECT_EQ(resolver.DtdTempFile(), seenPath);
  }
  // The hook receives the known spelling of the DTD name, not the folder and letter case the
  // document used.
  EXPECT_EQ(seenName, "XTF_v1p1.dtd");
  EXPECT_EQ(seenMode, 0600u);
  EXPECT_EQ(seenPath.substr(seenPath.size() - 4), ".tmp");
  // The resolver's scope has ended, and with it both the file and the hook are gone, although the
  // test had put its own wrapper in the hook's place.
  EXPECT_FALSE(fs::exists(seenPath));
  EXPECT_TRUE(tmp.Empty());
  EXPECT_FALSE(parser.OnResolveDtd);
}

TEST(ParserReader, TemporaryFileGoesAlsoWhenTheParseFails) {
  TempDir tmp;
  TTestParserObj parser;
  {
    TDtdResolver resolver(parser);
    EXPECT_EQ(Failure(parser, std::string(kHead) + "<test><bad/></test>"),
              "Element 'bad' not allowed as a child element of 'test'.");
    // This shows that a file was really made, without which the empty folder below would prove
    // nothing.
    EXPECT_FALSE(resolver.DtdTempFile().empty());
  }
  EXPECT_TRUE(tmp.Empty());
}

TEST(ParserReader, ResolverFailuresReachTheCaller) {
  TTestParserObj parser;
  // An exception thrown in the hook must reach the caller with its text unchanged.
  parser.OnResolveDtd = [](const std::string&) -> std::string {
    throw std::runtime_error("Resource XTF_V1P2 not found");
  };
  EXPECT_EQ(Failure(parser, std::string(kHead) + "<test/>"), "Resource XTF_V1P2 not found");
  // Here the hook succeeds but names a file that does not exist, so the failure comes from loading
  // and quotes the path.
  parser.OnResolveDtd = [](const std::string&) { return std::string("/nonexistent/x.dtd"); };
  EXPECT_EQ(Failure(parser, std::string(kHead) + "<test/>"),
            "failed to load external entity \"/nonexistent/x.dtd\"");
}

TEST(ParserReader, RefusesEveryOtherExternalEntity) {
  // The rows cover a general entity from a file, a parameter entity and a network address. None of
  // them is the DTD, the one external file a test document may use.
  const std::string cases[] = {
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY e SYSTEM \"/etc/hostname\">]>"
      "<test><name>&e;</name></test>",
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY % p SYSTEM \"/etc/hostname\"> %p;]>"
      "<test/>",
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]>"
      "<test><name>&e;</name></test>",
  };
  const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
  for (const std::string& xml : cases) {
    std::string msg = Failure(xml);
    EXPECT_NE(msg.find("refused"), std::string::npos) << msg;
    // libxml2's entity loader is global to the process, so it must be put back even when the parse
    // throws.
    EXPECT_EQ(xmlGetExternalEntityLoader(), before);
  }
}

TEST(ParserReader, InternalEntitiesExpandWithinLimits) {
  TTestParserObj parser;
  TTestDoc test;
  parser.ParseTest(
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY e \"x<b>y</b>\">]>"
      "<test><questions><single>&e;</single></questions></test>",
      test);
  EXPECT_EQ(test.Questions.Item(0)->Content.PlainText(), "x<b>y</b>");

  // Every level refers ten times to the one below, so a9 would expand to a thousand million copies
  // of twelve characters. The parse must fail rather than try.
  std::string lol = "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY a0 \"lollollollol\">";
  for (int i = 1; i < 10; ++i)
    lol += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
      std::string r;
      for (int k = 0; k < 10; ++k)
        r += "&a" + std::to_string(i - 1) + ";";
      return r;
    }() + "\">";
  lol += "]><test><name>&a9;</name></test>";
  EXPECT_NE(Failure(lol), "");
}

TEST(ParserReader, ReaderFailures) {
  EXPECT_EQ(Failure(""), "Document is empty");
  std::string msg = Failure(std::string(kHead) + "\n<test><name>a</nam></test>");
  EXPECT_EQ(msg.rfind("Line 2: ", 0), 0u) << msg;
  EXPECT_NE(Failure(std::string(kHead) + "<test><name>&undeclared;</name></test>"), "");
  EXPECT_NE(Failure("<?xml version=\"1.0\" encoding=\"x-no-such\"?><test/>"), "");
}

TEST(ParserReader, ChooseDtdName) {
  // The part after the last slash, backslash or colon is compared without regard to case. An
  // unknown name falls back to XTF_v1p0.dtd, and so does a name ending in a slash, which leaves
  // nothing to compare.
  const std::pair<const char*, const char*> cases[] = {
      {"XTF_v1p2.dtd", "XTF_v1p2.dtd"},
      {"xtf_V1P2.DTD", "XTF_v1p2.dtd"},
      {"a/b\\XTF_V1P1.dtd", "XTF_v1p1.dtd"},
      {"file:XTF_v1p1.dtd", "XTF_v1p1.dtd"},
      {"other.dtd", "XTF_v1p0.dtd"},
      {"XTF_v1p2.dtd/", "XTF_v1p0.dtd"},
      {"", "XTF_v1p0.dtd"},
  };
  for (const auto& [id, name] : cases)
    EXPECT_EQ(TTestParserObj::ChooseDtdName(id), name) << id;
}

}  // namespace
