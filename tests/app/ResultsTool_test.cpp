// Black-box tests of nimbrel-results on results files made here in the player's format.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/PlayedResults.h"
#include "app/ResultsFixture.h"
#include "crypto/AuthorKeys.h"
#include "crypto/Base64.h"
#include "package/StreamZip.h"
#include "resources/BuiltinResources.h"
#include "results/ResultsReader.h"
#include "results/ResultsTable.h"
#include "support/TempFolder.h"
#include "util/FileTools.h"
#include "util/TextTools.h"

using namespace nimbrel;
using nimbrel::testing::ResultsDocument;
namespace fs = std::filesystem;

namespace {

// A built-in picture gives the tests real GIF data, which the reports are expected to embed as
// image/gif.
const std::string kPicture = std::string(resources::Get("select_gif"));

// One answered question whose text shows the picture pic.gif.
const std::string kSection =
    "<section-out number=\"1\" id=\"0\" >\r\n<summary>\r\n<questions>\r\n<count>\r\n1\r\n"
    "</count>\r\n<answered>\r\n1\r\n</answered>\r\n</questions>\r\n<rating>\r\n<max>\r\n1\r\n"
    "</max>\r\n<current>\r\n1\r\n</current>\r\n<in-percent>\r\n100\r\n</in-percent>\r\n"
    "</rating>\r\n</summary>\r\n<question-out number=\"1\" id=\"0\">\r\n<summary>\r\n<rating>\r\n"
    "<max>\r\n1\r\n</max>\r\n<current>\r\n1\r\n</current>\r\n<in-percent>\r\n100\r\n"
    "</in-percent>\r\n</rating>\r\n</summary>\r\n<custom-out>\r\n<q-text>\r\n"
    "Что это? <img src=\"pic.gif\"/>\r\n</q-text>\r\n<answ-box layout=\"horizontal\">\r\n"
    "<item>\r\n<answ-output type=\"single\" owner-id=\"0\" id=\"0\" number=\"1\" right=\"1\" "
    "maxrating=\"1\">1</answ-output>\r\n<answ-text>\r\nГалочка\r\n</answ-text>\r\n</item>\r\n"
    "</answ-box>\r\n</custom-out>\r\n</question-out>\r\n</section-out>\r\n";

// Packs the members into a ZIP archive held in memory, in the order given. The archive is written
// into the string that is returned, so it must be closed before the return to be complete.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  TStreamZip zip;
  zip.OpenArchive(out);
  for (const auto& [name, bytes] : members)
    zip.AddStream(name, &bytes);
  zip.CloseArchive();
  return out;
}

// What one run of the tool left behind. The code is the exit status, or -1 when the process did
// not exit by itself, for example when a signal ended it, so a crash cannot pass for an expected
// failure.
struct ToolRun {
  int code;
  std::string out, err;
};

// Gives each test a temporary folder of its own and runs the built tool on files in it. A test
// usually packs a document with Zip, stores it with Write and passes the returned path to Tool,
// then compares the exit code, the output and any files written. The captured output goes to files
// in the same folder, but outside the "in" subfolder that the folder tests hand to the tool.
class ResultsTool : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = folder_.Path(); }

  // Takes a name relative to the test's folder and returns the full path. Parent folders are made
  // on the way, so a name such as in/sub/b.QLM works at once. A second call with the same name
  // replaces the file, which the loops over cases rely on.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    fs::create_directories(fs::path(path).parent_path());
    WriteFileReplacing(path, bytes);
    return path;
  }

  // Runs the tool to its end and collects what it wrote. The arguments go through a shell, so a
  // path with blanks or parentheses has to come quoted. Each run overwrites the two capture files,
  // and their contents are copied into the result, so an earlier ToolRun stays valid after a later
  // run.
  ToolRun Tool(const std::string& args) {
    std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    std::string cmd = std::string(NIMBREL_BINARY_DIR) + "/tools/results/nimbrel-results " + args +
                      " >" + out + " 2>" + err;
    // The return value is a wait status, not the exit code, and has to be taken apart with the
    // macros below.
    int status = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ""};
    ReadWholeFile(out, r.out);
    ReadWholeFile(err, r.err);
    return r;
  }

  nimbrel::testing::TTempFolder folder_{"nimbrel-results"};
  fs::path dir_;
};

}  // namespace

// One document is shown three ways: plain, encrypted with the right key, and encrypted with no key
// or the wrong one. The last two fail with different messages, so a user can tell a forgotten key
// from a wrong one.
TEST_F(ResultsTool, ShowsPlainAndEncryptedFiles) {
  std::string doc = ResultsDocument("", kSection);
  std::string plain = Write("plain.qlm", Zip({{"content.xml", doc}, {"pic.gif", kPicture}}));
  ToolRun r = Tool("show " + plain + " --xml");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("<test-results>"), std::string::npos);
  EXPECT_EQ(r.out.rfind("\xEF\xBB\xBF", 0), std::string::npos)
      << "no byte-order mark on a terminal";
  // The list of pictures goes to standard error, so that standard output holds nothing but the
  // document and can be redirected to a file.
  EXPECT_NE(r.err.find("picture: pic.gif (" + std::to_string(kPicture.size()) + " bytes)"),
            std::string::npos);

  TRsaKey author = TRsaKey::Generate();
  std::string pem = Write("author.pem", author.PrivateKeyPem());
  // Only the document is encrypted, under the name scontent.xml; the picture lies in the archive
  // as it is.
  std::string sealed = Write(
      "sealed.qlm",
      Zip({{"scontent.xml", EncryptEnvelope(doc, author.PublicKeyBlob())}, {"pic.gif", kPicture}}));
  r = Tool("show " + sealed + " --key " + pem);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Алгебра"), std::string::npos);

  r = Tool("show " + sealed);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(sealed + ": the results are encrypted; give the author's private key"),
            std::string::npos)
      << r.err;
  // A second freshly generated key is a well-formed private key, so the failure comes from the
  // decryption and not from reading the key file.
  std::string other = Write("other.pem", TRsaKey::Generate().PrivateKeyPem());
  r = Tool("show " + sealed + " --key " + other);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(sealed + ": the results cannot be decrypted with this key"),
            std::string::npos)
      << r.err;
}

TEST_F(ResultsTool, ShowPrintsASummaryByDefault) {
  // A second section with a free-format question too long for its line; a terminal control
  // (CSI, U+009B, which XML allows) in the name and a line break in the additional
  // information.
  const std::string second =
      "<section-out number=\"2\" id=\"1\">\r\n<summary>\r\n<questions>\r\n<count>\r\n1\r\n"
      "</count>\r\n<answered>\r\n0\r\n</answered>\r\n</questions>\r\n<rating>\r\n<max>\r\n2"
      "\r\n</max>\r\n<current>\r\n0\r\n</current>\r\n<in-percent>\r\n0\r\n</in-percent>\r\n"
      "</rating>\r\n<mark>\r\n2\r\n</mark>\r\n</summary>\r\n<question-out number=\"2\" id=\"4\">"
      "\r\n<summary>\r\n<rating>\r\n<max>\r\n2\r\n</max>\r\n<current>\r\n0\r\n</current>\r\n"
      "<in-percent>\r\n0\r\n</in-percent>\r\n</rating>\r\n</summary>\r\n<free-out><p>Вода "
      "кипит при <answ-output type=\"box\" owner-id=\"4\" id=\"0\" number=\"1\" right=\"100\" "
      "maxrating=\"2\">0</answ-output> градусах, а это очень длинный текст вопроса, который не "
      "помещается</p></free-out>\r\n</question-out>\r\n</section-out>\r\n";
  // The body holds two sections while the fixture's summary still says 4 of 7 questions. The
  // summary printed for the test comes from those figures, not from counting the questions in the
  // body.
  std::string doc = ResultsDocument("<mark>\r\n3\r\n</mark>\r\n", kSection + second);
  // The name takes 8 bytes, two for each of its four letters. The new text is split into two
  // literals because a hexadecimal escape runs on as long as hexadecimal digits follow, and the 2
  // would be taken into it.
  doc.replace(doc.find("Иван"), 8,
              "Иван\xC2\x9B"
              "2J");
  ToolRun r = Tool("show " + Write("r.qlm", Zip({{"content.xml", doc}, {"pic.gif", kPicture}})));
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole text is compared, so the layout is fixed as well. The empty patronymic leaves no
  // blank behind, the control character appears as U+FFFD, and the second line of the additional
  // information is indented to the column of the first. The gap in the second question is shown as
  // ___ without the answer given, and its text is cut to 60 characters, the last of which is the
  // ellipsis.
  EXPECT_EQ(r.out,
            "Test taker:  Петров, \"мл.\" Иван\uFFFD2J\n"
            "Information: 8 \"Б\"\n"
            "             класс\n"
            "Test:        Алгебра\n"
            "Begun:       2024-02-03 09:05:07\n"
            "Stopped:     time-out (the time ran out)\n"
            "Time used:   00:01:15 of 01:30:00\n"
            "Questions:   4 of 7 answered\n"
            "Rating:      3 of 8 (38%)\n"
            "Mark:        3\n"
            "Sections:    1 of 2 answered\n"
            "  1. (no name): 1 of 1 questions, rating 1 of 1 (100%)\n"
            "    question 1 (single): 1 of 1 (100%)  Что это?\n"
            "  2. (no name): 0 of 1 questions, rating 0 of 2 (0%), mark 2\n"
            "    question 2 (box): 0 of 2 (0%)  Вода кипит при ___ градусах, а это очень длинный "
            "текст вопр…\n");
  EXPECT_EQ(r.err.find("picture:"), std::string::npos) << "the pictures are listed with --xml only";
  // --xml belongs to show; with report it is a usage error, hence 2 and not 1, although the
  // results file itself is good.
  EXPECT_EQ(Tool("report " + (dir_ / "r.qlm").string() + " --xml --out x.html").code, 2);
}

// Each case holds the same document in other bytes, and the tool must print the same UTF-8 text
// for all of them. The result is compared both as text and by reading it back into a row.
TEST_F(ResultsTool, ShowPrintsADocumentInAnotherEncodingAsUtf8) {
  // The fixture without its byte-order mark, re-encoded; its letters are all in the basic
  // Cyrillic block, which Windows-1251 holds at 0xC0 to 0xFF.
  const std::string utf8 = ResultsDocument().substr(3);
  // Re-encodes the fixture. The first argument replaces the encoding declaration in the XML
  // header, and an empty one removes it; the second picks the bytes: le and be for the two orders
  // of UTF-16, 1251 for Windows-1251.
  auto encode = [&](const std::string& declared, const char* form) {
    std::string text = utf8;
    const std::string decl = "encoding=\"utf-8\"";
    text.replace(text.find(decl), decl.size(), declared);
    // The UTF-16 forms begin with a byte-order mark, FF FE for the low byte first and FE FF for
    // the high byte first. The single-byte form has none and is known by its declaration alone.
    std::string out = form == std::string("le")   ? "\xFF\xFE"
                      : form == std::string("be") ? "\xFE\xFF"
                                                  : "";
    for (char32_t c : ToCodePoints(text)) {
      if (form == std::string("1251")) {
        // Maps U+0410 to 0xC0 and so on up to U+044F at 0xFF. For example, U+0418 becomes 0x418 -
        // 0x410 + 0xC0 = 0xC8. A letter outside that block would come out wrong, so the fixture
        // must not gain one.
        out += static_cast<char>(c < 0x80 ? c : c - 0x410 + 0xC0);
      } else if (form == std::string("le")) {
        // Two bytes are enough for each character because the fixture has none above U+FFFF; such
        // a character would need a surrogate pair.
        out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      } else {
        out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
      }
    }
    return out;
  };
  // In the case declared as utf-8 the declaration contradicts the bytes, and the byte-order mark
  // has to win.
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"utf-16le", encode("encoding=\"utf-16\"", "le")},
      {"utf-16be", encode("encoding=\"UTF-16\"", "be")},
      {"utf-16, no encoding declared", encode("", "le")},
      {"utf-16, declared as utf-8", encode("encoding=\"utf-8\"", "le")},
      {"windows-1251", encode("encoding=\"windows-1251\"", "1251")},
  };
  TResultsRow expected = ReadResultsRow(ResultsDocument());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = Tool("show --xml " + Write("r.qlm", Zip({{"content.xml", c.bytes}})));
    ASSERT_EQ(r.code, 0) << r.err;
    // The declaration is rewritten along with the text. If the old encoding stayed in it, the
    // printed UTF-8 could not be read back correctly.
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<test-results>", 0), 0u)
        << r.out.substr(0, 80);
    // A zero byte would be the high half of a UTF-16 character that was passed through without
    // conversion.
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
    for (const char* text : {"<last-name>Петров, \"мл.\"</last-name>", "<test>Алгебра</test>"})
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // Reading the output as a document again must give the same row as the fixture, which covers
    // the fields that the two texts above leave out.
    EXPECT_EQ(CsvRow(ReadResultsRow(r.out)), CsvRow(expected));
  }
}

// The page has to work without the player and without files beside it, so pictures must be
// embedded as data URLs, both those of the results file and those of the page's frame.
TEST_F(ResultsTool, ReportIsOneStandalonePage) {
  std::string file =
      Write("r.qlm", Zip({{"content.xml", ResultsDocument("<mark>\r\n5\r\n</mark>\r\n", kSection)},
                          {"pic.gif", kPicture}}));
  std::string html = (dir_ / "report.html").string();
  ToolRun r = Tool("report " + file + " --out " + html);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string page;
  ASSERT_TRUE(ReadWholeFile(html, page));
  EXPECT_NE(page.find("Протокол тестирования"), std::string::npos);
  EXPECT_NE(page.find("Оценка:"), std::string::npos) << "every report part is shown";
  // Without a patronymic the name has two parts; the document's line breaks are blanks.
  EXPECT_NE(page.find("Тестируемый: Петров, \"мл.\" Иван</div>"), std::string::npos);
  EXPECT_NE(page.find("Дополнительная информация: 8 \"Б\" класс</div>"), std::string::npos);
  EXPECT_NE(page.find("data:image/gif;base64,"), std::string::npos);
  // Nothing refers to the player: no pseudo-URLs, no bare built-in picture names.
  EXPECT_EQ(page.find(".invalid"), std::string::npos);
  // Built-in pictures have names ending in _gif. The quote catches one left in an attribute, and
  // the parenthesis in the next check catches one left in a style's url().
  EXPECT_EQ(page.find("_gif\""), std::string::npos);
  EXPECT_EQ(page.find("_gif)"), std::string::npos) << "the frame's pictures are inlined";
}

// A folder with two good files and four bad ones is given together with a path that does not
// exist. The good ones must still reach the table, and every failure must be named with its own
// path.
TEST_F(ResultsTool, TableGoesOnPastBadFilesAndReportsEach) {
  TRsaKey author = TRsaKey::Generate();
  std::string pem = Write("author.pem", author.PrivateKeyPem());
  std::string doc = ResultsDocument();
  Write("in/a.qlm", Zip({{"content.xml", doc}}));
  // The extension in capitals and the subfolder show that the folder is searched to any depth and
  // that the case of .qlm does not matter.
  Write("in/sub/b.QLM", Zip({{"scontent.xml", EncryptEnvelope(doc, author.PublicKeyBlob())}}));
  // A file with another extension is passed over without a message; it counts as neither a row nor
  // a failure.
  Write("in/notes.txt", "not results");
  std::string notZip = Write("in/c.qlm", "this is not a zip");
  std::string empty = Write("in/d.qlm", Zip({{"other.xml", "x"}}));
  std::string shape = Write("in/e.qlm", Zip({{"content.xml", "<test-out mode=\"report\"/>"}}));
  std::string broken = Write("in/f.qlm", Zip({{"scontent.xml", "<EncryptedData/>"}}));
  std::string csv = (dir_ / "table.csv").string();

  ToolRun r = Tool("table --key " + pem + " --out " + csv + " " + (dir_ / "in").string() + " " +
                   (dir_ / "missing.qlm").string());
  // The exit code is 1 as soon as one input fails, although the table has been written.
  EXPECT_EQ(r.code, 1);
  std::string table;
  ASSERT_TRUE(ReadWholeFile(csv, table));
  // The byte-order mark comes first so that programs take the file for UTF-8. It stands in a
  // literal of its own because the f of the next word is a hexadecimal digit and would extend the
  // escape.
  EXPECT_EQ(table.rfind("\xEF\xBB\xBF"
                        "file,last name,",
                        0),
            0u);
  int rows = 0;
  // Counting CR LF pairs counts rows, since the line break inside the additional information is a
  // bare LF.
  for (size_t p = 0; (p = table.find("\r\n", p)) != std::string::npos; p += 2)
    ++rows;
  EXPECT_EQ(rows, 3) << table;  // the header, a.qlm and sub/b.QLM
  EXPECT_NE(table.find("/in/a.qlm,"), std::string::npos);
  EXPECT_NE(table.find("/in/sub/b.QLM,"), std::string::npos);
  for (const std::string& bad : {notZip, empty, shape, broken, (dir_ / "missing.qlm").string()})
    EXPECT_NE(r.err.find(bad + ": "), std::string::npos) << bad << "\n" << r.err;
  // Five: the four bad .qlm files in the folder and the missing path.
  EXPECT_NE(r.err.find("5 of the inputs failed"), std::string::npos) << r.err;

  // Without --out the table goes to standard output. The file was packed without a seal, so that
  // column says none.
  r = Tool("table " + (dir_ / "in" / "a.qlm").string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(",Алгебра,2024-02-03T09:05:07,time-out,4,7,1,2,3,8,38,5,75,none,,0,0\r\n"),
            std::string::npos)
      << r.out;
}

// Files the real player wrote (the demo test, plain and encrypted for the author), under
// the names it chose: blanks, parentheses and Cyrillic letters.
class PlayedResultsTool : public ResultsTool {
 protected:
  // Puts a path in single quotes for the shell; the path itself must not contain one.
  static std::string Quoted(const std::string& path) { return "'" + path + "'"; }
  const nimbrel::testing::TPlayedResults& Played = nimbrel::testing::TPlayedResults::Get();
  // Built from Played, so it has to stay declared after it: members are initialized in the order
  // of their declaration.
  const std::string Key = " --key " + Quoted(Played.AuthorPem);
};

// The expected text is taken from the plain file with the ZIP reader rather than written out here.
// The encrypted file comes from the same run and must give the same document once it is decrypted.
TEST_F(PlayedResultsTool, ShowPrintsTheDocumentOfPlainAndEncryptedFiles) {
  std::string members;
  ASSERT_TRUE(ReadWholeFile(Played.Plain, members));
  TStreamUnZip zip;
  zip.OpenStream(members);
  std::string document, picture;
  zip.ExtractToStream("content.xml", document);
  zip.ExtractToStream("pictures/pentagon.png", picture);
  ASSERT_EQ(document.rfind("\xEF\xBB\xBF", 0), 0u);
  for (const std::string& args : {Quoted(Played.Plain), Quoted(Played.Sealed) + Key}) {
    SCOPED_TRACE(args);
    ToolRun r = Tool("show --xml " + args);
    ASSERT_EQ(r.code, 0) << r.err;
    // The three bytes of the byte-order mark are left out, and a line break is added at the end.
    EXPECT_EQ(r.out, document.substr(3) + "\n");
    // Compares everything from the first picture line to the end, so exactly one picture may be
    // listed. What comes before it, such as the line about the seal, is not compared here.
    EXPECT_EQ(r.err.substr(r.err.find("picture: ")),
              "picture: pictures/pentagon.png (" + std::to_string(picture.size()) + " bytes)\n");
  }
}

TEST_F(PlayedResultsTool, ReportIsOneStandalonePageWithThePicture) {
  std::string pages[2];
  int i = 0;
  for (const std::string& args : {Quoted(Played.Plain), Quoted(Played.Sealed) + Key}) {
    SCOPED_TRACE(args);
    // The two pages go to different files, so the second run cannot be compared with a page left
    // by the first.
    std::string html = (dir_ / ("report" + std::to_string(i) + ".html")).string();
    ToolRun r = Tool("report " + args + " --out " + html);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string& page = pages[i++];
    ASSERT_TRUE(ReadWholeFile(html, page));
    // Whose results, which test and when, beside every part of the report.
    for (const char* text :
         {"<title>Протокол тестирования — Иванова Мария Петровна — Демонстрационный тест</title>",
          "Тестируемый: Иванова Мария Петровна", "Дополнительная информация: 10 «А» класс",
          "Начало: 23.12.2008 10:00:00", "Затрачено времени:</th><td>00:01:15 из 00:10:00",
          "Набрано баллов:</th><td>7 из 11", "Оценка:</th><td>3", "Секция №3. \"Финал\"", "юпитер",
          "data:image/png;base64,iVBORw0KGgo"})
      EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(page.find(".invalid"), std::string::npos);
    EXPECT_EQ(page.find("src=\"pictures/"), std::string::npos) << "the picture is inlined";
    EXPECT_EQ(page.find("_gif\""), std::string::npos);
  }
  // The page must not depend on whether the file was encrypted, nor mention which file it was made
  // from.
  EXPECT_EQ(pages[0], pages[1]);
}

TEST_F(PlayedResultsTool, TableGivesTheRunsRow) {
  fs::path plain = dir_ / "in" / "plain.qlm", sealed = dir_ / "in" / "sealed.qlm";
  fs::create_directories(dir_ / "in");
  fs::copy_file(Played.Plain, plain);
  fs::copy_file(Played.Sealed, sealed);
  // Half of the warm-up, half of the main part, the final right: 7 of 11, mark 3; the
  // run began at the clock's 10:00 and took 75 seconds of the ten minutes.
  const std::string row =
      ",Иванова,Мария,Петровна,10 «А» класс,Демонстрационный тест,2008-12-23T10:00:00,"
      "test-end,6,6,3,3,7,11,64,3,75,valid,,0,0\r\n";
  ToolRun r = Tool("table" + Key + " " + (dir_ / "in").string());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\xEF\xBB\xBF" + CsvHeader() + plain.string() + row + sealed.string() + row);

  // The same file under the name the player chose, with its blanks and parentheses; a path like
  // that needs no quotes in the CSV.
  r = Tool("table" + Key + " " + Quoted(Played.Sealed));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\xEF\xBB\xBF" + CsvHeader() + Played.Sealed + row);
}

// The exit code 2 is kept for a wrong command line, apart from 1 for inputs that fail. The named
// file does not exist, yet the code is 2, so the arguments are checked before any file is opened.
TEST_F(ResultsTool, UsageErrorsExitWithTwo) {
  EXPECT_EQ(Tool("").code, 2);
  EXPECT_EQ(Tool("frobnicate x").code, 2);
  EXPECT_EQ(Tool("report x.qlm").code, 2);
  EXPECT_EQ(Tool("show --key").code, 2);
}

namespace {

// Makes the ZIP directory declare member NAME larger than the reader extracts.
std::string DeclaredHuge(std::string zip, const std::string& name) {
  // Reads a little-endian number of the given number of bytes, starting from the highest. The cast
  // to unsigned char keeps bytes from 0x80 up from being extended with sign bits. The name length
  // of content.xml, stored as 0B 00, gives 11.
  auto get = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(zip[at + i]);
    return v;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      zip[at + i] = static_cast<char>(v >> (8 * i));
  };
  // One byte over the limit is enough to be refused, and no data of that size has to be made.
  const uint32_t huge = static_cast<uint32_t>(kMaxZipMemberSize + 1);
  // Goes from one entry of the ZIP's central directory to the next by searching for its signature.
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    // In a directory entry the length of the name is at offset 28 and the name itself at 46.
    // Comparing the length as well keeps a longer name that merely begins the same from matching.
    if (zip.compare(at + 46, name.size(), name) != 0 || get(at + 28, 2) != name.size()) continue;
    // The uncompressed size stands twice, at offset 24 of the directory entry and at 22 of the
    // local header, whose position the entry gives at offset 42. Both are changed, so a reader
    // sees the large size whichever of the two it looks at.
    put32(at + 24, huge);
    put32(get(at + 42, 4) + 22, huge);
    return zip;
  }
  // A mistyped name has to stop the test here, or the unchanged archive would be used as if it had
  // been altered.
  throw std::runtime_error("no member " + name);
}

// Flips bytes inside the compressed data of the first member, so that it no longer inflates.
std::string Damaged(std::string zip) {
  // Reads two bytes, low byte first; the shift binds tighter than the bitwise or, so only the
  // second byte is moved up.
  auto get16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at]) |
                               static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  // A local header has 30 fixed bytes, followed by the name and the extra field, whose lengths are
  // at offsets 26 and 28. With content.xml and no extra field the data begins at 30 + 11 = 41.
  size_t data = 30 + get16(26) + get16(28);
  // Changes bytes 4 to 19 of the data and leaves the headers alone, so the archive still opens and
  // the fault shows only when the member is extracted. The member needs at least 20 bytes of
  // compressed data.
  for (size_t i = 0; i < 16; ++i)
    zip[data + 4 + i] = static_cast<char>(zip[data + 4 + i] ^ 0x5A);
  return zip;
}

}  // namespace

// Each file is bad in its own way, and the three commands must give the same reason for it, with
// the path in front. The picture that is too large is the exception: show and report refuse that
// file, but the table takes its row from it.
TEST_F(ResultsTool, EveryCommandRefusesABadFileNamingIt) {
  TRsaKey author = TRsaKey::Generate();
  std::string pem = Write("author.pem", author.PrivateKeyPem());
  const std::string doc = ResultsDocument("", kSection);
  struct Case {
    std::string name, bytes, message;
    bool tableReadsIt;  // the table needs no pictures
  } cases[] = {
      {"not-zip.qlm", "this is not a zip", ": not a results file (not a ZIP archive", false},
      {"no-document.qlm", Zip({{"other.xml", "x"}}),
       ": not a results file (it holds neither content.xml nor scontent.xml)", false},
      {"shape.qlm", Zip({{"content.xml", "<test-out mode=\"report\"/>"}}),
       ": not a results document: the root element is not test-results", false},
      {"no-summary.qlm",
       Zip({{"content.xml", "<test-results><user/><test>t</test></test-results>"}}),
       ": not a results document: element test-results/summary is missing", false},
      {"damaged.qlm", Damaged(Zip({{"content.xml", doc}})),
       ": the results document in it is empty; the file is damaged", false},
      {"huge-document.qlm", DeclaredHuge(Zip({{"content.xml", doc}}), "content.xml"),
       ": ZIP member \"content.xml\" is larger than 256 MiB", false},
      {"huge-picture.qlm",
       DeclaredHuge(Zip({{"content.xml", doc}, {"pic.gif", kPicture}}), "pic.gif"),
       ": ZIP member \"pic.gif\" is larger than 256 MiB", true},
      {"envelope.qlm", Zip({{"scontent.xml", "<EncryptedData/>"}}),
       ": the results cannot be decrypted with this key", false},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    std::string path = Write("in/" + c.name, c.bytes);
    paths.push_back(path);
    for (const std::string& command :
         {"show " + path, "report " + path + " --out " + path + ".html"}) {
      // The key is given for plain files too, so that the one encrypted case gets as far as the
      // decryption and all cases run with the same command line.
      ToolRun r = Tool(command + " --key " + pem);
      EXPECT_EQ(r.code, 1) << command;
      EXPECT_NE(r.err.find(path + c.message), std::string::npos) << command << "\n" << r.err;
      // A refused file must leave nothing behind: no part of a document on standard output and no
      // half-written page, which could be taken for a result.
      EXPECT_EQ(r.out, "") << command;
      EXPECT_FALSE(fs::exists(path + ".html")) << command;
    }
  }
  // The table takes the whole folder in one run, and the same list of cases then says for each
  // path whether it must appear as a row or as an error, never as both.
  ToolRun r = Tool("table --key " + pem + " " + (dir_ / "in").string());
  EXPECT_EQ(r.code, 1);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(r.out.find(paths[i] + ",") != std::string::npos, cases[i].tableReadsIt) << paths[i];
    EXPECT_EQ(r.err.find(paths[i] + cases[i].message) != std::string::npos, !cases[i].tableReadsIt)
        << paths[i] << "\n"
        << r.err;
  }
}

// The output path is compared with everything the command reads: the results file, the files found
// in a folder and the key file. A clash is a usage error, found before anything is written.
TEST_F(ResultsTool, OutNeverReplacesAnInputAndMakesAMissingFolder) {
  const std::string doc = ResultsDocument();
  const std::string bytes = Zip({{"content.xml", doc}});
  std::string file = Write("in/a.qlm", bytes);
  std::string pem = Write("author.pem", TRsaKey::Generate().PrivateKeyPem());
  const std::string in = (dir_ / "in").string();
  struct Case {
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"report " + file + " --out " + file, 2, "--out " + file + " names the input " + file},
      {"report " + file + " --out " + in + "/../in/a.qlm", 2, "names the input " + file},
      {"report " + file + " --key " + pem + " --out " + pem, 2, "names the input " + pem},
      {"report " + file + " --out " + in, 2, "--out " + in + " is a folder"},
      {"table --out " + file + " " + file, 2, "names the input " + file},
      {"table --out " + file + " " + in, 2, "names the input " + file},
      {"table --key " + pem + " --out " + pem + " " + file, 2, "names the input " + pem},
      {"show " + file + " --out " + in + "/x.xml", 2, "there is no --out"},
      {"report " + file + " --out " + (dir_ / "new/deep/r.html").string(), 0, "wrote "},
      {"table --out " + (dir_ / "new/other/t.csv").string() + " " + file, 0, ""},
  };
  // The results file is read again after each command and must still hold the bytes it was made
  // with, whether the command was refused or succeeded. The last case expects no particular
  // message; searching for an empty text finds it in any output.
  for (const Case& c : cases) {
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    std::string now;
    ASSERT_TRUE(ReadWholeFile(file, now));
    EXPECT_EQ(now, bytes) << c.args;
  }
  std::string table;
  ASSERT_TRUE(ReadWholeFile((dir_ / "new/other/t.csv").string(), table));
  EXPECT_NE(table.find(file + ","), std::string::npos);
  // Neither new/deep nor new/other existed before, so the tool made each of them with its parent
  // folder.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new/deep/r.html"));
}

// The picture's address in the document is replaced by one on the web. The report keeps the
// address in the page as it stood, and the content security policy is what stops a browser from
// loading it, since only data URLs are allowed as pictures.
TEST_F(ResultsTool, ReportOfAnEditedFileFetchesNothingFromOutside) {
  std::string section = kSection;
  section.replace(section.find("pic.gif"), 7, "http://tracker.example/seen.gif");
  std::string file = Write("r.qlm", Zip({{"content.xml", ResultsDocument("", section)}}));
  std::string html = (dir_ / "r.html").string();
  ToolRun r = Tool("report " + file + " --out " + html);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string page;
  ASSERT_TRUE(ReadWholeFile(html, page));
  // The policy comes first in the head, before anything that could load.
  size_t head = page.find("<head>");
  ASSERT_NE(head, std::string::npos);
  // The search starts just after the opening bracket of the head tag, so the next bracket is that
  // of the first element in the head, which has to be the policy.
  EXPECT_EQ(page.find("<", head + 1),
            page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; img-src data:; style-src 'unsafe-inline'\">"));
  EXPECT_NE(page.find("http://tracker.example/seen.gif"), std::string::npos);
}

// The names hold a blank, Cyrillic letters, an ampersand and a percent sign. Each of these is
// written differently in a URL or in XML than in the archive, so a picture is found only if its
// name is turned back into the member's name exactly.
TEST_F(ResultsTool, ReportInlinesPicturesWhateverTheirNames) {
  for (const std::string name : {"pic.gif", "мой рисунок.gif", "a&b.gif", "100%.gif"}) {
    SCOPED_TRACE(name);
    std::string section = kSection;
    // In the document the ampersand has to be escaped to keep the XML well-formed, while the ZIP
    // member bears the plain name.
    std::string escaped = name == "a&b.gif" ? "a&amp;b.gif" : name;
    section.replace(section.find("pic.gif"), 7, escaped);
    std::string file =
        Write("r.qlm", Zip({{"content.xml", ResultsDocument("", section)}, {name, kPicture}}));
    std::string html = (dir_ / "r.html").string();
    ToolRun r = Tool("report " + file + " --out " + html);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string page;
    ASSERT_TRUE(ReadWholeFile(html, page));
    EXPECT_EQ(page.find(".invalid"), std::string::npos) << "the picture refers to the player";
    EXPECT_NE(page.find("data:image/gif;base64," + Base64Encode(kPicture)), std::string::npos);
  }
}

// The archive holds no pictures at all, so the two built-in names can be resolved from the
// program's resources alone. One is used as a background and one as an image source, and both have
// to become data URLs.
TEST_F(ResultsTool, ReportInlinesBuiltInPicturesOfSourcesAndBackgrounds) {
  std::string section = kSection;
  // Replaces the whole img element, which is 20 characters long, by a table.
  section.replace(section.find("<img src=\"pic.gif\"/>"), 20,
                  "<table><tr><td background=\"index_gif\" title=\"t\">x</td>"
                  "<td background=\"elsewhere.gif\"><img alt=\"a\" src=\"select_gif\"/></td>"
                  "</tr></table>");
  std::string file = Write("r.qlm", Zip({{"content.xml", ResultsDocument("", section)}}));
  std::string html = (dir_ / "r.html").string();
  ToolRun r = Tool("report " + file + " --out " + html);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string page;
  ASSERT_TRUE(ReadWholeFile(html, page));
  for (const char* name : {"index_gif", "select_gif"}) {
    std::optional<std::string_view> picture = resources::Find(name);
    ASSERT_TRUE(picture) << name;
    EXPECT_NE(page.find("=\"data:image/gif;base64," + Base64Encode(std::string(*picture)) + "\""),
              std::string::npos)
        << name;
    // The bare name in quotes must be gone everywhere, not just embedded once more beside it.
    EXPECT_EQ(page.find(std::string("\"") + name + "\""), std::string::npos) << name;
  }
  // A name that is neither a member of the archive nor a built-in picture stays in the page
  // unchanged.
  EXPECT_NE(page.find("<td background=\"elsewhere.gif\">"), std::string::npos);
}

// The fault lies in the key, so the message names the key file and not the results file. The cases
// are a path that does not exist, text that is no key, a public key in place of the private one,
// and the results file itself given as the key.
TEST_F(ResultsTool, AWrongKeyFileIsNamedOnceWhateverTheCommand) {
  TRsaKey author = TRsaKey::Generate();
  std::string sealed =
      Write("sealed.qlm",
            Zip({{"scontent.xml", EncryptEnvelope(ResultsDocument(), author.PublicKeyBlob())}}));
  const std::string what = "; give the author.pem that nimbrel-pack keygen wrote";
  struct Case {
    std::string key, message;
  } cases[] = {
      {(dir_ / "missing.pem").string(), ": the key file cannot be read" + what},
      {Write("garbage.pem", "not a key"), ": not a private key (Unable Read Private Key)" + what},
      {Write("public.pem", author.PublicKeyPem()), ": not a private key (Unable Read Private Key)"},
      {sealed, ": not a private key"},
  };
  for (const Case& c : cases) {
    for (const std::string& command :
         {"show " + sealed, "report " + sealed + " --out " + (dir_ / "r.html").string(),
          "table " + sealed}) {
      ToolRun r = Tool(command + " --key " + c.key);
      EXPECT_EQ(r.code, 1) << command;
      // The message has to be the very beginning of the error output, which rules out a line about
      // the results file before it.
      EXPECT_EQ(r.err.rfind("nimbrel-results: " + c.key + c.message, 0), 0u) << command << "\n"
                                                                             << r.err;
    }
  }
}

// Show needs a single file and points to the table command when it is given a folder. Report does
// take a folder, so an empty one gives its own message. All four runs fail with 1, and none may
// leave a page behind.
TEST_F(ResultsTool, ShowAndReportSayWhatToGiveInPlaceOfAMissingFileOrAFolder) {
  std::string folder = (dir_ / "in").string();
  fs::create_directories(folder);
  struct Case {
    std::string path, message;
  } cases[] = {
      {(dir_ / "missing.qlm").string(), ": no such file; give the path of a results file (.qlm)"},
      {folder, ": is a folder; give a results file (.qlm), or give the folder to table"},
  };
  const std::string report = " --out " + (dir_ / "r.html").string();
  for (const Case& c : cases)
    for (const std::string& command : {"show " + c.path, "report " + c.path + report}) {
      ToolRun r = Tool(command);
      EXPECT_EQ(r.code, 1) << command;
      // Report takes a folder: an empty one has nothing to print.
      if (command == "report " + folder + report)
        EXPECT_EQ(r.err, "nimbrel-results report: no results files (.qlm) found\n");
      else
        EXPECT_EQ(r.err, "nimbrel-results: " + c.path + c.message + "\n") << command;
    }
  EXPECT_FALSE(fs::exists(dir_ / "r.html"));
}

// The folder holds two real files and four links: one back to a parent folder, one to the top
// folder under a name ending in .qlm, one to a file that does not exist and one to itself. The
// walk must end, list each real file once under its direct path, and not count the dead links as
// failures.
TEST_F(ResultsTool, TableWalksFoldersWithLinkLoopsAndBrokenLinksOnce) {
  std::string a = Write("in/a.qlm", Zip({{"content.xml", ResultsDocument()}}));
  std::string b = Write("in/deep/er/b.qlm", Zip({{"content.xml", ResultsDocument()}}));
  // The relative target is resolved from the link's own folder, in/deep, so .. means in.
  fs::create_directory_symlink("..", dir_ / "in/deep/loop");  // back to in/
  fs::create_directory_symlink(dir_ / "in", dir_ / "in/deep/er/again.qlm");
  fs::create_symlink("nowhere.qlm", dir_ / "in/broken.qlm");
  fs::create_symlink("self.qlm", dir_ / "in/self.qlm");
  ToolRun r = Tool("table " + (dir_ / "in").string());
  EXPECT_EQ(r.code, 0) << r.err;
  // Builds the expected line with the reader itself. The reader knows nothing of the file or its
  // seal, so both are filled in by hand.
  auto row = [](const std::string& file) {
    TResultsRow r = ReadResultsRow(ResultsDocument());
    r.File = file;
    r.Seal = "none";
    return CsvRow(r);
  };
  EXPECT_EQ(r.out, "\xEF\xBB\xBF" + CsvHeader() + row(a) + row(b));
}

// A file is known by what it is and not by its path: the symbolic link to a and the hard link to b
// both count as files already seen. The first path by which a file is reached is the one shown in
// its row.
TEST_F(ResultsTool, TableHasOneRowPerFileHoweverOftenItIsReached) {
  std::string a = Write("in/a.qlm", Zip({{"content.xml", ResultsDocument()}}));
  std::string b = Write("in/sub/b.qlm", Zip({{"content.xml", ResultsDocument()}}));
  fs::create_symlink(a, dir_ / "in/sub/link.qlm");
  fs::create_hard_link(b, dir_ / "in/z.qlm");
  auto row = [](const std::string& file) {
    TResultsRow r = ReadResultsRow(ResultsDocument());
    r.File = file;
    r.Seal = "none";
    return CsvRow(r);
  };
  // b first as given, then the folder in name order without b, its link and a again.
  ToolRun r = Tool("table " + b + " " + (dir_ / "in").string() + " " + a + " " + b);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\xEF\xBB\xBF" + CsvHeader() + row(b) + row(a)) << r.out;
}

// The same run is there twice, plain and encrypted, and counts as two attempts because the files
// are different ones. Equal results give 64 for the mean, the median and both extremes, with a
// deviation of 0.
TEST_F(PlayedResultsTool, AnalysisOfTheDemoResultsWritesSummaryReportCsvAndJson) {
  fs::create_directories(dir_ / "in");
  fs::copy_file(Played.Plain, dir_ / "in" / "plain.qlm");
  fs::copy_file(Played.Sealed, dir_ / "in" / "sealed.qlm");
  const std::string html = (dir_ / "out" / "analysis.html").string(),
                    csv = (dir_ / "out" / "questions.csv").string(),
                    json = (dir_ / "out" / "analysis.json").string();
  // All three files go to a folder that does not exist yet, while the text summary is printed on
  // standard output.
  ToolRun r = Tool("analysis" + Key + " " + (dir_ / "in").string() + " --out " + html + " --csv " +
                   csv + " --json " + json);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Демонстрационный тест: 2 attempts\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("percentage: mean 64.0, median 64.0, sd 0.0, min 64, max 64"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("stop reasons: test-end 2"), std::string::npos) << r.out;

  std::string page, table, data;
  ASSERT_TRUE(ReadWholeFile(html, page));
  ASSERT_TRUE(ReadWholeFile(csv, table));
  ASSERT_TRUE(ReadWholeFile(json, data));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("content=\"default-src 'none'; img-src data:"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"col\">Question</th>"), std::string::npos);
  EXPECT_EQ(page.find("http"), page.find("http-equiv")) << "nothing fetched from anywhere";
  // One row per answered question of the run, each drawn by both attempts.
  EXPECT_EQ(table.rfind("\xEF\xBB\xBFtest,question in test,", 0), 0u);
  size_t rows = 0;
  // Counts the rows that begin with the test's name; the header does not. There are six, one for
  // each question and not one for each attempt, which would give twelve.
  for (size_t p = 0; (p = table.find("\r\nДемонстрационный тест,", p)) != std::string::npos; ++p)
    ++rows;
  EXPECT_EQ(rows, 6u) << table;
  EXPECT_NE(data.find("\"attempts\":2"), std::string::npos);
  EXPECT_NE(data.find("\"questions\":["), std::string::npos);

  // Without the key the encrypted file is named and skipped; the other one still counts.
  r = Tool("analysis " + (dir_ / "in").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("Демонстрационный тест: 1 attempt\n", 0), 0u) << r.out;
  EXPECT_NE(r.err.find((dir_ / "in" / "sealed.qlm").string() + ": the results are encrypted"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 of the inputs failed"), std::string::npos);
}

// The good file is reached through the folder and again by its own path but makes one attempt. The
// bad one is named and gives the exit code 1, yet the analysis of the rest is still printed.
TEST_F(ResultsTool, AnalysisCountsEachFileOnceSkipsBadOnesAndRefusesBadUsage) {
  std::string good = Write("in/good.qlm", Zip({{"content.xml", ResultsDocument("", kSection)}}));
  std::string bad = Write("in/bad.qlm", "not a zip");
  ToolRun r = Tool("analysis " + (dir_ / "in").string() + " " + good);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("Алгебра: 1 attempt\n", 0), 0u) << r.out;
  EXPECT_NE(r.err.find(bad + ": not a results file"), std::string::npos) << r.err;

  r = Tool("analysis " + good);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Tool("analysis").code, 2);
  // --csv is an option of analysis; table does not know it and refuses the command line.
  EXPECT_EQ(Tool("table --csv x.csv " + good).code, 2);
  // The extra outputs are held to the same rules as --out: they may not name an input, nor, as the
  // last check shows, a folder.
  r = Tool("analysis " + good + " --csv " + good);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--csv " + good + " names the input"), std::string::npos) << r.err;
  EXPECT_EQ(Tool("analysis " + good + " --json " + dir_.string()).code, 2);
}

namespace {

// Every member of a results file, in order.
std::vector<std::pair<std::string, std::string>> Members(const std::string& path) {
  std::string bytes;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can be used only in
  // functions that return void.
  EXPECT_TRUE(ReadWholeFile(path, bytes));
  TStreamUnZip zip;
  zip.OpenStream(bytes);
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : zip.MemberNames()) {
    std::string data;
    zip.ExtractToStream(name, data);
    out.emplace_back(name, data);
  }
  return out;
}

// Where the test's rating (7 of 11) stands in the results document.
size_t RatingDigit(const std::string& document) {
  // The searches are nested so that each starts where the outer element begins: the first summary
  // is the test's, then its rating, then the current figure in it. Sections have ratings of their
  // own further on.
  size_t current =
      document.find("<current>", document.find("<rating>", document.find("<summary>")));
  // Skips the nine characters of the tag and the line break after it.
  size_t digit = document.find_first_not_of(" \r\n", current + 9);
  // Makes sure that the offset is that of a 7 followed by the end of its line, since the callers
  // overwrite a single character there.
  EXPECT_EQ(document.substr(digit, 2), "7\r");
  return digit;
}

// RC4 has no integrity: flipping the cipher byte of the rating's digit makes it 9 without
// the key.
std::string ForgeRating(const std::string& envelope, const std::string& document) {
  // The offset in the document serves as the offset in the cipher text, because RC4 gives one
  // cipher byte for each byte of the text.
  size_t rating = RatingDigit(document);
  const std::string open = "<CipherData><CipherValue><![CDATA[";
  // The envelope holds two cipher values, the wrapped key first and the document second, so the
  // search runs from the end.
  size_t start = envelope.rfind(open) + open.size();
  size_t end = envelope.find("]]>", start);
  std::string cipher = *TryBase64Decode(envelope.substr(start, end - start));
  // The cipher byte is the digit combined with a key byte by exclusive or. Combining it with '7' ^
  // '9', which is 0x0E, cancels the 7 and leaves a 9 under the same key byte.
  cipher[rating] ^= '7' ^ '9';
  return envelope.substr(0, start) + Base64Encode(cipher) + envelope.substr(end);
}

}  // namespace

// The same two files are altered in several ways, and each variant goes through show, table and
// analysis. Only a seal that is broken makes a command fail; a seal that is absent or cannot be
// checked is reported, and the exit code stays 0.
TEST_F(PlayedResultsTool, TheSealShowsResultsChangedWithoutTheKey) {
  auto sealed = Members(Played.Sealed);
  ASSERT_EQ(sealed[1].first, "nimbrel-seal.txt");
  std::string pem;
  ASSERT_TRUE(ReadWholeFile(Played.AuthorPem, pem));
  const std::string forged = ForgeRating(sealed[0].second, DecryptEnvelope(sealed[0].second, pem));
  std::string opened = DecryptEnvelope(forged, pem);
  // The forged envelope still decrypts without an error and now reads 9, so the decryption alone
  // does not reveal the change.
  ASSERT_EQ(opened[RatingDigit(DecryptEnvelope(sealed[0].second, pem))], '9');

  auto plain = Members(Played.Plain);
  std::string edited = plain[0].second;
  edited[RatingDigit(edited)] = '9';
  // Takes the members by value and returns the altered copy, so sealed and plain stay as the
  // player wrote them for the other cases.
  auto with = [](std::vector<std::pair<std::string, std::string>> m, size_t i, std::string bytes) {
    m[i].second = std::move(bytes);
    return m;
  };
  auto without = [](std::vector<std::pair<std::string, std::string>> m) {
    // Member 1 is the seal, as checked above for the encrypted file.
    m.erase(m.begin() + 1);
    return m;
  };
  // Plain files need no key to be read, so their cases give the folder of seals that belongs to
  // the author's key instead.
  const std::string seals = " --seals " + Quoted(SealsBesideKey(Played.AuthorPem));
  fs::create_directories(dir_ / "empty");
  // The seal field is the beginning of the message on standard error, and the cell is what the
  // table shows in the column after the time used.
  struct Case {
    const char* what;
    std::string file, options;
    int code;
    std::string seal, cell;
  } cases[] = {
      {"as saved, encrypted", Played.Sealed, Key, 0, "seal valid", "valid"},
      {"as saved, plain", Played.Plain, seals, 0, "seal valid", "valid"},
      {"a forged rating", Write("forged.qlm", Zip(with(sealed, 0, forged))), Key, 1,
       "seal broken: the results were changed after the player saved them", "BROKEN"},
      {"a plain file edited", Write("edited.qlm", Zip(with(plain, 0, edited))), seals, 1,
       "seal broken: the results were changed after the player saved them", "BROKEN"},
      {"a seal made by hand", Write("hand.qlm", Zip(with(plain, 1, "nimbrel-seal 1\nkey 00\n"))),
       seals, 1, "seal broken: the seal in the file is damaged or made by hand", "BROKEN"},
      {"the seal taken out", Write("unsealed.qlm", Zip(without(sealed))), Key, 0,
       "no seal: ", "none"},
      {"another author's seals", Played.Plain, " --seals " + (dir_ / "empty").string(), 0,
       "seal not checked: its key ", "not checked"},
      {"no keys folder", Played.Plain, "", 0, "seal not checked: give --key", "not checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun r = Tool("show " + Quoted(c.file) + c.options);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.file + ": " + c.seal), std::string::npos) << r.err;
    r = Tool("table " + Quoted(c.file) + c.options);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Even a broken seal leaves the row in the table, marked in its own column.
    EXPECT_NE(r.out.find(",75," + c.cell + ","), std::string::npos) << r.out;
    // The analysis leaves a file with a broken seal out: its figures cannot be trusted.
    r = Tool("analysis " + Quoted(c.file) + c.options);
    EXPECT_EQ(r.code, c.code) << r.err;
    // With one input, a file left out means that nothing is printed, so the output is empty
    // exactly when the seal is broken.
    EXPECT_EQ(r.out.empty(), c.code == 1) << r.out;
    if (c.code == 1) {
      EXPECT_NE(r.err.find(c.file + ": " + c.seal + "; left out of the analysis"),
                std::string::npos)
          << r.err;
    }
  }

  // The forged rating is flagged by the figures too: 9 is not 64 percent of 11, and the
  // sections still add up to 7.
  ToolRun r = Tool("table " + Quoted((dir_ / "forged.qlm").string()) + Key);
  EXPECT_NE(r.err.find("impossible figures: the test: 64 percent is not 9 of 11"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 of the results files have a broken seal"), std::string::npos);
  // The impossible figures stand directly after the seal, in one field with a semicolon between
  // them.
  EXPECT_NE(r.out.find(",BROKEN,\"the test: 64 percent is not 9 of 11; "), std::string::npos)
      << r.out;
  // The warning for a key given for plain results.
  r = Tool("show " + Quoted(Played.Plain) + Key);
  EXPECT_NE(r.err.find("the results are not encrypted, although --key was given"),
            std::string::npos)
      << r.err;
}

// Two documents in one file could disagree, so the tool does not choose between them.
TEST_F(ResultsTool, AFileWithBothAPlainAndAnEncryptedDocumentIsRefused) {
  TRsaKey author = TRsaKey::Generate();
  const std::string doc = ResultsDocument();
  std::string file = Write(
      "both.qlm",
      Zip({{"scontent.xml", EncryptEnvelope(doc, author.PublicKeyBlob())}, {"content.xml", doc}}));
  for (const char* command : {"show ", "table "}) {
    // No key is given, and still the message is about the two documents and not about a missing
    // key, so this check comes before the decryption.
    ToolRun r = Tool(command + file);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(file + ": holds both a plain (content.xml) and an encrypted"),
              std::string::npos)
        << r.err;
  }
}
