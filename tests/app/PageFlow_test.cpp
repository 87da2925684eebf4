// The page flow of the player over the harness host: start-up, registration, the run,
// the clock and the close rules.
#include <filesystem>

#include "PlayerFixture.h"
#include "presentation/ViewerBridge.h"

namespace nimbrel::testing {
namespace {

const std::string kQuitRunning = "Текущий тест будет завершен!\r\nВыйти из программы?";
const std::string kNotSaved = "Результаты тестирования не сохранены\r\nСохранить результаты?";
const std::string kBase = "(23.12.2008)_S F P_Algebra";

TEST_F(PlayerTest, WithoutSavedResultsTheTitlePageComesFirstAndNothingIsAsked) {
  Launch({});
  ASSERT_TRUE(Host.Errors.empty()) << Host.Errors[0];
  EXPECT_EQ(Root(), "test-head");
  EXPECT_EQ(Frm().TestName, "Algebra");
  EXPECT_TRUE(Frm().ResultsSaved);
  EXPECT_FALSE(Frm().TestDoc.ShowRightAnswers);
  EXPECT_TRUE(Host.RequestClose());  // the title page asks nothing
  EXPECT_TRUE(Host.Questions.empty());
  EXPECT_TRUE(std::filesystem::exists(Env.LocalDir() + "Displ.ini"));
}

TEST_F(PlayerTest, ARunWithoutSavedResultsEndsWithoutAFileOrAQuestion) {
  Launch({});
  Host.Click(Cmd("runtest"));
  EXPECT_EQ(Root(), "test-out");
  EXPECT_FALSE(Frm().ResultsSaved);
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  EXPECT_NE(PageXml().find("<test-end/>"), std::string::npos);
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_TRUE(Host.Questions.empty());
  EXPECT_TRUE(ResultsFiles(Env.ProgramDir).empty());
}

TEST_F(PlayerTest, RegistrationFillsThePersonalDataAndLeadsToTheTitlePage) {
  TTempEnv::Write(Env.SettingsDir() + "Nimbrel.ini",
                  "[USER_INFO]\nLastName=Иванов\nFirstName=Иван\nAddInfo=61620D0A63\n");
  Launch(Saved("#"));
  EXPECT_EQ(Root(), "register");
  std::string page = PageXml();
  EXPECT_NE(page.find("<last-name>Иванов</last-name>"), std::string::npos) << page;
  EXPECT_NE(page.find("<patronymic/>"), std::string::npos);
  EXPECT_NE(page.find("ab&#13;\nc"), std::string::npos);
  EXPECT_TRUE(Host.RequestClose());  // the registration page asks nothing
  EXPECT_TRUE(Host.Questions.empty());
}

TEST_F(PlayerTest, ARefusedRegistrationKeepsWhatWasTyped) {
  Launch(Saved());
  Register("", "");
  EXPECT_EQ(Host.Errors.back(), "Не введена фамилия");
  Register("S", "", true);
  EXPECT_EQ(Host.Errors.back(), "Не введено имя");
  EXPECT_EQ(Root(), "register");
  EXPECT_EQ(Settings().UserSettings.LastName, "S");
  EXPECT_TRUE(Settings().UserSettings.SaveInfo);
  Register("   ", "x");  // blanks are not empty
  EXPECT_EQ(Root(), "test-head");
  Host.Click(Cmd("register"));  // a link without fields does nothing
  EXPECT_EQ(Root(), "test-head");
}

TEST_F(PlayerTest, PersonalDataAreStoredAtExitOnlyWhenTheBoxIsTicked) {
  Launch(Saved());
  Register("Сидоров", "Пётр", true);
  Player.reset();
  std::string ini = TTempEnv::Read(Env.SettingsDir() + "Nimbrel.ini");
  EXPECT_NE(ini.find("LastName=Сидоров"), std::string::npos);
  EXPECT_NE(ini.find("AddInfo=696E666F"), std::string::npos);  // "info"

  Host.Pages.clear();
  Launch(Saved());
  EXPECT_NE(PageXml().find("<first-name>Пётр</first-name>"), std::string::npos);
  Register("Другой", "Человек", false);
  Player.reset();
  EXPECT_EQ(TTempEnv::Read(Env.SettingsDir() + "Nimbrel.ini"), ini);
}

TEST_F(PlayerTest, ARefusedRegistrationWithTheBoxTickedIsStillStoredAtExit) {
  Launch(Saved());
  Register("Петров", "", true);
  EXPECT_EQ(Host.Errors.back(), "Не введено имя");
  Player.reset();
  std::string ini = TTempEnv::Read(Env.SettingsDir() + "Nimbrel.ini");
  EXPECT_NE(ini.find("LastName=Петров\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FirstName=\n"), std::string::npos) << ini;
}

TEST_F(PlayerTest, WithAFolderTheStopPageSavesAtOnceAndCloseAsksNothing) {
  Launch(Saved("#"));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  EXPECT_EQ(Frm().TestDoc.TimeLimit, 0);
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  EXPECT_EQ(ResultsFiles(Env.ProgramDir), std::vector<std::string>{kBase + ".qlm"});
  EXPECT_TRUE(Frm().ResultsSaved);
  EXPECT_EQ(Host.Html().find("saveresults"), std::string::npos);
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_TRUE(Host.Questions.empty());
}

TEST_F(PlayerTest, WithoutAFolderTheStopPageOffersTheSaveButtonAndCloseAsks) {
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  EXPECT_NE(Host.Html().find("saveresults"), std::string::npos);
  // No: the window closes without a file.
  Host.QueueYesNo(false);
  EXPECT_TRUE(Host.RequestClose());
  ASSERT_EQ(Host.Questions.size(), 1u);
  EXPECT_EQ(Host.Questions[0].Text, kNotSaved);
  EXPECT_EQ(Host.Questions[0].Icon, TMessageIcon::Question);
  EXPECT_TRUE(Host.SaveDialogs.empty());
}

TEST_F(PlayerTest, TheCloseQuestionLeadsToTheSaveDialog) {
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  Host.QueueYesNo(true);
  Host.QueueSave(Env.Root + "/chosen");
  EXPECT_TRUE(Host.RequestClose());
  ASSERT_EQ(Host.SaveDialogs.size(), 1u);
  EXPECT_EQ(Host.SaveDialogs[0].InitialName, kBase + ".qlm");
  EXPECT_EQ(Host.SaveDialogs[0].DefaultExt, ".qlm");
  EXPECT_EQ(Host.SaveDialogs[0].Filter, "*.qlm|*.qlm");
  EXPECT_TRUE(std::filesystem::exists(Env.Root + "/chosen.qlm"));
}

TEST_F(PlayerTest, ACancelledSaveDialogStillCloses) {
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.QueueYesNo(true);  // quit the running test
  Host.QueueYesNo(true);  // save the results
  Host.QueueSave(std::nullopt);
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_FALSE(Frm().ResultsSaved);
}

TEST_F(PlayerTest, AFailedSaveAtCloseCancelsTheClose) {
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  Host.QueueYesNo(true);
  Host.QueueSave(Env.Root + "/no/such/folder/x.qlm");
  EXPECT_FALSE(Host.RequestClose());
  EXPECT_FALSE(Host.Errors.empty());
  EXPECT_FALSE(std::filesystem::exists(Env.LocalDir() + "Displ.ini"));
}

TEST_F(PlayerTest, ClosingDuringARun) {
  Launch(Saved("#").Time(5));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.QueueYesNo(false);
  EXPECT_FALSE(Host.RequestClose());
  EXPECT_EQ(Host.Questions.back().Text, kQuitRunning);
  EXPECT_EQ(Host.Questions.back().Icon, TMessageIcon::Warning);
  EXPECT_TRUE(Frm().TestDoc.Running);
  Host.Tick(3);
  EXPECT_EQ(Frm().TestDoc.Elapsed, 3);
  EXPECT_EQ(Host.ReplacedImages.back().Id, "timer");
  EXPECT_EQ(Host.ReplacedImages.back().Bytes.substr(0, 3), "GIF");
  // Each tick also gives the text countdown the time left, as the picture writes it.
  ASSERT_EQ(Host.TimesLeft.size(), 3u);
  EXPECT_EQ(Host.TimesLeft.back().first, 5 * 60 - 3);
  EXPECT_EQ(Host.TimesLeft.back().second, TimerText(5 * 60 - 3));

  Host.QueueYesNo(true);
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_TRUE(IsStopPage());
  EXPECT_NE(PageXml().find("<test-end/>"), std::string::npos);
  ASSERT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
  EXPECT_EQ(Host.Questions.size(), 2u);  // nothing asked about the saved results
  // The window says where the results went.
  ASSERT_EQ(Host.Statuses.size(), 1u);
  const std::string said = Host.Statuses[0], file = "/" + ResultsFiles(Env.ProgramDir)[0];
  EXPECT_EQ(said.rfind("Результаты сохранены: /", 0), 0u) << said;
  EXPECT_EQ(said.substr(said.size() - file.size()), file) << said;
}

TEST_F(PlayerTest, TheClockStopsTheRunAtTheTimeLimit) {
  Launch(Saved("#").Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  EXPECT_EQ(Frm().TestDoc.TimeLimit, 60);
  size_t pages = Host.Pages.size();
  Host.Tick(59);
  EXPECT_TRUE(Frm().TestDoc.Running);
  EXPECT_EQ(Host.Pages.size(), pages);  // ticks only replace the timer picture
  Host.Tick();
  EXPECT_FALSE(Frm().TestDoc.Running);
  EXPECT_TRUE(IsStopPage());
  EXPECT_NE(PageXml().find("<time-out/>"), std::string::npos);
  EXPECT_EQ(Frm().TestDoc.TimeLeft, 0);
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
  Host.Tick(5);  // a stopped run does not tick
  EXPECT_EQ(Frm().TestDoc.Elapsed, 60);
}

TEST_F(PlayerTest, TheTestTimeInMinutesBecomesTheLimitInSeconds) {
  struct {
    int minutes;
    int32_t limit;
  } cases[] = {{0, 0}, {2, 120}, {-1, -60}, {35791394, 2147483640}, {35791395, INT32_MAX}};
  for (const auto& c : cases) {
    Launch(TTestSettings{}.Time(c.minutes));
    Host.Click(Cmd("runtest"));
    EXPECT_EQ(Frm().TestDoc.TimeLimit, c.limit) << c.minutes;
  }
}

TEST_F(PlayerTest, ATimeOutWhileTheCloseQuestionIsOpen) {
  Launch(Saved("#").Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.QueueYesNo(true, [](THarnessHost& h) { h.Tick(60); });
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_TRUE(IsStopPage());
  // The stop page was shown by the clock and again by the close: two files.
  EXPECT_EQ(ResultsFiles(Env.ProgramDir),
            (std::vector<std::string>{kBase + ".qlm", kBase + "_1.qlm"}));
  EXPECT_NE(PageXml().find("<time-out/>"), std::string::npos);
}

TEST_F(PlayerTest, ATimeOutWhileTheCloseQuestionIsOpenAndNoIsAnswered) {
  Launch(Saved("#").Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.QueueYesNo(false, [](THarnessHost& h) { h.Tick(60); });
  EXPECT_FALSE(Host.RequestClose());
  EXPECT_TRUE(IsStopPage());
  EXPECT_NE(PageXml().find("<time-out/>"), std::string::npos);
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
  // The run is over and its results saved: the next close asks nothing.
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_EQ(Host.Questions.size(), 1u);
}

TEST_F(PlayerTest, ATimeOutWhileTheCloseQuestionIsOpenWithoutAFolder) {
  Launch(Saved().Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.QueueYesNo(true, [](THarnessHost& h) { h.Tick(60); });
  Host.QueueYesNo(true);
  Host.QueueSave(Env.Root + "/late.qlm");
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_EQ(Host.Questions.size(), 2u);
  EXPECT_EQ(Host.Questions[1].Text, kNotSaved);
  EXPECT_TRUE(std::filesystem::exists(Env.Root + "/late.qlm"));
}

TEST_F(PlayerTest, AMissingResultsFolderSendsTheResultsToTheLocalFolderAtOnce) {
  Launch(Saved(Env.Root + "/absent/"));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerAllRight();
  ASSERT_TRUE(IsStopPage());
  EXPECT_TRUE(Host.Errors.empty());
  ASSERT_EQ(Host.Messages.size(), 1u);
  EXPECT_NE(Host.Messages[0].find(Env.Root + "/absent"), std::string::npos) << Host.Messages[0];
  EXPECT_NE(Host.Messages[0].find(Settings().LocalDir + kBase + ".qlm"), std::string::npos)
      << Host.Messages[0];
  EXPECT_EQ(ResultsFiles(Settings().LocalDir), std::vector<std::string>{kBase + ".qlm"});
  EXPECT_TRUE(Frm().ResultsSaved);
  EXPECT_EQ(Frm().ExitCode(), 0);
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_TRUE(Host.Questions.empty());
}

TEST_F(PlayerTest, AForcedCloseStopsTheRunAndKeepsTheResults) {
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.ForceClose();
  EXPECT_TRUE(Host.Questions.empty());
  EXPECT_TRUE(IsStopPage());
  EXPECT_EQ(ResultsFiles(Settings().LocalDir), std::vector<std::string>{kBase + ".qlm"});
  EXPECT_TRUE(Frm().ResultsSaved);
}

TEST_F(PlayerTest, AForcedCloseWithAFolderSavesThere) {
  Launch(Saved("#"));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.ForceClose();
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
  EXPECT_TRUE(ResultsFiles(Settings().LocalDir).empty());
}

TEST_F(PlayerTest, AStartWithoutTheKeyShowsAnErrorAndNoPage) {
  Resources["DVCF"] = MakePackage(kTestXml, SettingsXml({}, ""));
  LaunchWithResources();
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_TRUE(Host.Pages.empty());
  Host.Activate();  // a second activation does not run the start-up again
  EXPECT_EQ(Host.Errors.size(), 1u);
}

TEST_F(PlayerTest, ABlankTitleBecomesTheUntitledTest) {
  std::string xml = kTestXml;
  xml.replace(xml.find("  Algebra  "), 11, " \t ");
  Launch({}, xml);
  EXPECT_EQ(Frm().TestName, "Безымянный тест");
  EXPECT_NE(PageXml().find("test-name=\"Безымянный тест\""), std::string::npos);
}

TEST_F(PlayerTest, TheTemporaryDtdIsGoneAfterTheStart) {
  Launch({});
  EXPECT_TRUE(Frm().DtdTempFile.empty());
  EXPECT_TRUE(std::filesystem::is_empty(Env.Root + "/tmp"));
}

TEST_F(PlayerTest, TheTemporaryDtdIsGoneAfterAFailedParse) {
  Launch({},
         "<?xml version=\"1.0\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n"
         "<test><name>Bad</name><nonsense/></test>\n");
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_TRUE(Host.Pages.empty());
  EXPECT_TRUE(Frm().DtdTempFile.empty());
  EXPECT_TRUE(std::filesystem::is_empty(Env.Root + "/tmp"));
}

// The close question in the states not reached above: what is asked, whether the window
// closes, and how many results files exist afterwards.
enum class TState { TitlePage, Running, StopPage, ReportPage, SavedByButton };

struct TCloseCase {
  const char* name;
  TTestSettings settings;
  TState state;
  std::vector<bool> answers;  // to the questions, in order
  std::vector<std::string> asked;
  size_t files;  // in the program folder and the home of the test
};

class CloseStateTest : public PlayerTest, public ::testing::WithParamInterface<TCloseCase> {
 protected:
  void Reach(TState state) {
    if (Frm().Options.SaveResults) Register("S", "F");
    if (state == TState::TitlePage) return;
    Host.Click(Cmd("runtest"));
    if (state == TState::Running) return;
    AnswerAllRight();
    if (state == TState::ReportPage) Host.Click(Cmd("lastreport"));
    if (state == TState::SavedByButton) {
      Host.QueueSave(Env.Root + "/button.qlm");
      Host.Click(Cmd("saveresults"));
    }
  }
};

TEST_P(CloseStateTest, AsksWhatTheStateNeeds) {
  const TCloseCase& c = GetParam();
  Launch(c.settings);
  Reach(c.state);
  for (bool a : c.answers)
    Host.QueueYesNo(a);
  if (!c.answers.empty() && c.answers.back()) Host.QueueSave(Env.Root + "/chosen.qlm");
  EXPECT_TRUE(Host.RequestClose());
  std::vector<std::string> asked;
  for (const auto& q : Host.Questions)
    asked.push_back(q.Text);
  EXPECT_EQ(asked, c.asked);
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size() + ResultsFiles(Env.Root).size(), c.files);
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors[0];
}

INSTANTIATE_TEST_SUITE_P(
    States, CloseStateTest,
    ::testing::Values(
        TCloseCase{"TitlePageAfterRegistration", Saved(), TState::TitlePage, {}, {}, 0},
        TCloseCase{"RunningWithoutSavedResults", {}, TState::Running, {true}, {kQuitRunning}, 0},
        TCloseCase{"RunningWithoutAFolder",
                   Saved(),
                   TState::Running,
                   {true, true},
                   {kQuitRunning, kNotSaved},
                   1},
        TCloseCase{"ReportPageUnsaved", Saved(), TState::ReportPage, {true}, {kNotSaved}, 1},
        TCloseCase{"ReportPageSavedToTheFolder", Saved("#"), TState::ReportPage, {}, {}, 1},
        TCloseCase{"AfterTheSaveButton", Saved(), TState::SavedByButton, {}, {}, 1}),
    [](const ::testing::TestParamInfo<TCloseCase>& i) { return std::string(i.param.name); });

TEST_F(PlayerTest, ARunWithoutQuestionsGoesFromTheTitlePageToTheStopPage) {
  Launch(Saved("#"),
         "<?xml version=\"1.0\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n"
         "<test><name>Empty</name><selector><section id=\"s1\"/></selector></test>\n");
  Register("S", "F");
  ASSERT_EQ(Root(), "test-head");
  Host.Click(Cmd("runtest"));
  EXPECT_TRUE(IsStopPage());
  EXPECT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
}

TEST_F(PlayerTest, ALaterActivationNeitherReloadsNorResets) {
  Launch({});
  Host.Click(Cmd("runtest"));
  Answer({"ANSW/0=0", "CMD/NEXT=1"});
  size_t pages = Host.Pages.size();
  Host.Activate();
  EXPECT_EQ(Host.Pages.size(), pages);
  EXPECT_TRUE(Frm().TestDoc.Running);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 1);
}

TEST_F(PlayerTest, APlacementThatCannotBeStoredDoesNotKeepTheWindowOpen) {
  Launch({});
  std::filesystem::create_directories(Env.LocalDir() + "Displ.ini/in-the-way");
  EXPECT_TRUE(Host.RequestClose());
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find("Displ.ini"), std::string::npos) << Host.Errors[0];
}

}  // namespace
}  // namespace nimbrel::testing
