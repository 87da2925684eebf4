// The results file: its name, free names, the folder "#", plain and encrypted contents,
// the pictures, and the same document on the report page.
#include <filesystem>
#include <functional>

#include "PlayerFixture.h"

namespace nimbrel::testing {
namespace {

// The fixture's fixed clock and its %d.%m.%Y format give the date, Register the last name, first
// name and patronymic, and the test XML the title, whose surrounding blanks are gone. Changing any
// of these in the fixture breaks the names expected below.
const std::string kBase = "(23.12.2008)_S F P_Algebra";

class ResultsTest : public PlayerTest {
 protected:
  // With a path in the settings, the results file is already written when this returns. The ASSERT
  // leaves just this helper, so a test goes on after a failed run and may report follow-on errors.
  void RunToStop(const TTestSettings& settings) {
    Launch(settings);
    Register("S", "F");
    Host.Click(Cmd("runtest"));
    AnswerAllRight();
    ASSERT_TRUE(IsStopPage());
  }
  // A missing member is recorded as a failure and gives an empty string, so the calling test
  // carries on with empty content.
  std::string ContentOf(const std::string& path, const std::string& member) {
    for (auto& [name, data] : ZipMembers(TTempEnv::Read(path)))
      if (name == member) return data;
    ADD_FAILURE() << member << " missing in " << path;
    return {};
  }
  // The report page's document is the file's, but for the package prefix of the page's
  // image sources and the file's CR LF line ends.
  void ExpectSameDocument(std::string page, std::string file) {
    // Both texts are taken by value because they are cut down to a common form before being
    // compared.
    std::string prefix = std::string(TestResourcePrefix) + "/";
    for (size_t at; (at = page.find(prefix)) != std::string::npos;)
      page.erase(at, prefix.size());
    // The comparison starts at the root element, since what precedes it may differ. Without a
    // root, find gives npos and substr throws, which fails the test.
    auto body = [](const std::string& s) { return s.substr(s.find("<test-results")); };
    std::string a = body(page), b = body(file);
    // The first line feed must directly follow the first carriage return. A file with no line
    // break fails too: npos + 1 wraps to 0, which is not npos.
    EXPECT_EQ(b.find('\n'), b.find("\r\n") + 1);
    for (size_t at; (at = b.find("\r\n")) != std::string::npos;)
      b.erase(at, 1);
    a.erase(a.find_last_not_of("\r\n") + 1);
    b.erase(b.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(a, b);
  }
};

TEST_F(ResultsTest, FreeNamesCountUpAndTheFolderHashIsTheProgramFolder) {
  RunToStop(Saved("#"));
  // The run has already taken the plain name, so these two saves must yield _1 and _2.
  EXPECT_TRUE(Frm().AutoSaveResults("#"));
  EXPECT_TRUE(Frm().AutoSaveResults(Env.ProgramDir));  // with a trailing separator
  EXPECT_EQ(ResultsFiles(Env.ProgramDir),
            (std::vector<std::string>{kBase + ".qlm", kBase + "_1.qlm", kBase + "_2.qlm"}));
  // No temporary file is left next to them.
  int entries = 0;
  // ResultsFiles looks at .qlm files alone and would miss a leftover with another extension, so
  // every regular file is counted here.
  for (auto& e : std::filesystem::directory_iterator(Env.ProgramDir))
    entries += e.is_regular_file();
  EXPECT_EQ(entries, 3);
}

TEST_F(ResultsTest, NamePartsAreSanitisedAndTheDateToo) {
  // Slashes in the date format put path separators into the name: 12/23/2008 must become
  // 12_23_2008, just as A/B becomes A_B.
  SetLocaleFormatsOverride(TLocaleFormats{".", "%m/%d/%Y", "%H:%M:%S"});
  Launch(Saved("#"));
  Register("A/B", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  EXPECT_EQ(ResultsFiles(Env.ProgramDir),
            std::vector<std::string>{"(12_23_2008)_A_B F P_Algebra.qlm"});
}

TEST_F(ResultsTest, APlainFileHoldsTheDocumentAndEachPictureOnce) {
  RunToStop(Saved("#"));
  auto members = ZipMembers(TTempEnv::Read(Env.ProgramDir + kBase + ".qlm"));
  // Questions 1 and 4 both show p1.gif, yet it is stored once. The package has no missing.gif, so
  // that picture gets an empty member. With the document, that makes three.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "content.xml");
  EXPECT_EQ(members[1].first, "p1.gif");
  EXPECT_EQ(members[1].second, kPicture);
  EXPECT_EQ(members[2].first, "missing.gif");
  EXPECT_EQ(members[2].second, "");
  const std::string& doc = members[0].second;
  // 43 bytes are the 3 of the byte order mark, 38 of the declaration and 2 of the line end.
  EXPECT_EQ(doc.substr(0, 43), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  size_t root = doc.find("<test-results>");
  ASSERT_NE(root, std::string::npos);
  size_t user = doc.find(
      "<user><first-name>F</first-name><last-name>S</last-name>"
      "<patronymic-name>P</patronymic-name>"
      "<additional-info>info</additional-info></user><test>Algebra</test>"
      "<summary>");
  EXPECT_NE(user, std::string::npos) << doc;
  // This also proves that the stop reason is there: if it were absent, find would give npos, which
  // is not less than any position.
  EXPECT_LT(doc.find("<test-stop-reason>"), user);
  EXPECT_NE(doc.find("<section-out"), std::string::npos);
}

TEST_F(ResultsTest, AnEncryptedFileOpensWithTheAuthorsKey) {
  RunToStop(Saved("#").Encrypted());
  std::string path = Env.ProgramDir + kBase + ".qlm";
  auto members = ZipMembers(TTempEnv::Read(path));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "scontent.xml");
  EXPECT_EQ(members[1].second, kPicture);  // pictures stay as they are
  std::string doc = DecryptEnvelope(members[0].second, TKeys::Get().Author);
  EXPECT_EQ(doc.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(doc.find("<test>Algebra</test>"), std::string::npos);
  // The copy's own pair must fail, which shows that the file was encrypted for the author's key
  // from the settings and not for the key that packs the test.
  EXPECT_THROW(DecryptEnvelope(members[0].second, TKeys::Get().Copy), std::runtime_error);
}

TEST_F(ResultsTest, TheReportPageAndTheFileHoldTheSameDocument) {
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  Host.Click(Cmd("lastreport"));
  ASSERT_EQ(Root(), "test-results");
  // The page is read before the save click, so nothing that click shows can take its place.
  std::string page = PageXml();
  Host.QueueSave(Env.Root + "/r.qlm");
  Host.Click(Cmd("saveresults"));
  EXPECT_TRUE(Frm().ResultsSaved);
  ExpectSameDocument(page, ContentOf(Env.Root + "/r.qlm", "content.xml"));
}

// The document saved at the stop is kept for the report page that follows.
TEST_F(ResultsTest, TheReportPageAfterTheSaveShowsTheSavedDocument) {
  RunToStop(Saved("#"));
  Host.Click(Cmd("lastreport"));
  ASSERT_EQ(Root(), "test-results");
  ExpectSameDocument(PageXml(), ContentOf(Env.ProgramDir + kBase + ".qlm", "content.xml"));
}

TEST_F(ResultsTest, AReportPageIsDrawnAnewFromWhatChangedSinceTheSave) {
  const struct {
    const char* What;
    std::function<void(TMainFrm&, TSettingsObj&)> Change;
    const char* Shown;
  } cases[] = {
      {"test name", [](TMainFrm& f, TSettingsObj&) { f.TestName = "Geometry"; },
       "<test>Geometry</test>"},
      {"registration", [](TMainFrm&, TSettingsObj& s) { s.UserSettings.LastName = "T"; },
       "<last-name>T</last-name>"},
      {"interruption",
       [](TMainFrm& f, TSettingsObj&) {
         // The second and third numbers are the ones expected back, as elapsed and down.
         f.Interruptions.push_back({0, 7, 9});
       },
       "elapsed=\"7\" down=\"9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case launches a new player, so a change made to the previous one does not carry over.
    // The folder is shared, and the files of earlier rounds stay in it.
    RunToStop(Saved("#"));
    c.Change(Frm(), Settings());
    Host.Click(Cmd("lastreport"));
    ASSERT_EQ(Root(), "test-results");
    EXPECT_NE(PageXml().find(c.Shown), std::string::npos);
  }
}

TEST_F(ResultsTest, TheSaveButtonCanBeUsedAgainAndACancelChangesNothing) {
  RunToStop(Saved());
  // An empty queued answer stands for a cancelled save dialog. Answers must be queued before the
  // click that asks for them.
  Host.QueueSave(std::nullopt);
  Host.Click(Cmd("saveresults"));
  EXPECT_FALSE(Frm().ResultsSaved);
  Host.QueueSave(Env.Root + "/a.qlm");
  Host.Click(Cmd("saveresults"));
  Host.QueueSave(Env.Root + "/a.qlm");  // replaced without asking
  Host.Click(Cmd("saveresults"));
  EXPECT_TRUE(Frm().ResultsSaved);
  // Unlike the automatic save, which counts up to a free name, a name chosen twice leaves one
  // file.
  EXPECT_EQ(ResultsFiles(Env.Root), std::vector<std::string>{"a.qlm"});
}

TEST_F(ResultsTest, CyrillicNamesStayAsTypedInTheNameAndTheDocument) {
  Launch(Saved("#"));
  Register("Иванов", "Пётр");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  const std::string name = "(23.12.2008)_Иванов Пётр P_Algebra.qlm";
  // The file name puts the last name first, while the document writes the first name first.
  ASSERT_EQ(ResultsFiles(Env.ProgramDir), std::vector<std::string>{name});
  std::string doc = ContentOf(Env.ProgramDir + name, "content.xml");
  EXPECT_NE(doc.find("<first-name>Пётр</first-name><last-name>Иванов</last-name>"),
            std::string::npos)
      << doc;
}

TEST_F(ResultsTest, ControlCharactersTypedIntoTheFormsCannotSpoilTheResults) {
  Launch(Saved("#"));
  Host.Submit(Cmd("register"), {"lastname=S", "firstname=F", "addinfo=x\x02y\r\nz"});
  Host.Click(Cmd("runtest"));
  Answer({"ANSW/0=0", "CMD/NEXT=1"});
  Answer({"ANSW/1=0", "CMD/NEXT=1"});
  // The literal is split because b is a hex digit: "\x01b" would be read as a single escape.
  Answer(
      {"ANSW/2/0=a\x01"
       "b",
       "CMD/NEXT=1"});
  Answer({"ANSW/3/0=5", "CMD/NEXT=1"});
  Answer({"ANSW/4/0=A\x0B", "ANSW/4/1=B", "CMD/NEXT=1"});
  ASSERT_TRUE(IsStopPage());
  Host.Click(Cmd("lastreport"));
  EXPECT_EQ(Root(), "test-results");
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors[0];
  std::string doc = ContentOf(Env.ProgramDir + "(23.12.2008)_S F_Algebra.qlm", "content.xml");
  // Without the recover option, libxml2 returns null for a document that is not well formed, so a
  // raw control character left in the text would show up here.
  xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(parsed, nullptr) << doc;
  xmlFreeDoc(parsed);
  // The \x02 turns into U+FFFD, the typed carriage return is kept as &#13;, and the line feed
  // becomes the file's CR LF.
  EXPECT_NE(doc.find("<additional-info>x\uFFFDy&#13;\r\nz</additional-info>"), std::string::npos)
      << doc;
  EXPECT_NE(doc.find("a\uFFFDb"), std::string::npos);
  // What was typed stays in the personal data as the form sent it.
  EXPECT_EQ(Settings().UserSettings.AddInfo, "x\x02y\r\nz");
}

TEST_F(ResultsTest, ALongCyrillicTitleStillGivesAFileThatCanBeWritten) {
  std::string title;
  // The letter takes two bytes in UTF-8, so the title has 300 bytes, more than the 255 that common
  // file systems allow for a name.
  for (int i = 0; i < 150; ++i)
    title += "Я";
  std::string xml = kTestXml;
  xml.replace(xml.find("  Algebra  "), 11, title);
  Launch(Saved("#"), xml);
  Register("Иванов", "Иван");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors[0];
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
  EXPECT_TRUE(Frm().AutoSaveResults("#"));  // the numbered name fits as well
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size(), 2u);
}

TEST_F(ResultsTest, WithoutPersonalDataTheNameHoldsDateAndTest) {
  Launch(Saved());
  Register("x", "y");
  // Clearing the data after registration must drop the whole personal part along with its
  // separator, leaving no double underscore.
  Settings().UserSettings = TUserSettings{};
  EXPECT_EQ(Frm().ResultsBaseName(), "(23.12.2008)_Algebra");
}

}  // namespace
}  // namespace nimbrel::testing
