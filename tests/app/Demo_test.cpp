// The demo test of samples/demo played through the shell as a test taker would.
#include <cstdlib>
#include <map>

#include "PlayerFixture.h"
#include "package/PackageBuilder.h"
#include "presentation/RenderFiles.h"

namespace nimbrel::testing {
namespace {

const std::string kDemo = std::string(NIMBREL_SOURCE_DIR) + "/samples/demo/";

// The right fields of every question of the demo, by bank position.
const std::map<int, TFieldList> kRight = {
    {0, {"ANSW/0=0"}},        {1, {"ANSW/1=0", "ANSW/1=1"}},
    {2, {"ANSW/2/0=5"}},      {3, {"ANSW/3/0=100", "ANSW/3/1=0"}},
    {4, {"ANSW/4/0=Пушкин"}}, {5, {"ANSW/5/0=15"}},
    {6, {"ANSW/6=0"}},        {7, {"ANSW/7/0=ЮПИТЕР"}},
};

class DemoTest : public PlayerTest {
 protected:
  // Packs the demo, its run mode replaced by MODE when given.
  void LaunchDemo(const std::string& mode = "") {
    const TKeys& k = TKeys::Get();
    TPackageInput in;
    in.Test = TTempEnv::Read(kDemo + "test.xml");
    in.Settings = TTempEnv::Read(kDemo + "settings.xml");
    if (!mode.empty()) {
      const std::string tag = "<test-run-mode>";
      size_t at = in.Settings.find(tag) + tag.size();
      in.Settings.replace(at, in.Settings.find('<', at) - at, mode);
    }
    in.PictureFolder = kDemo;
    in.PlayerPublicKey = k.Copy.PublicKeyBlob();
    Resources["DVCF"] = BuildPackage(in);
    Resources["DVCK"] = k.Copy.ProtectedPrivateKeyBlob();
    LaunchWithResources();
  }
  // The bank position of the question on the page, or -1 on a message page.
  int ShownQuestion() {
    std::string page = PageXml();
    size_t at = page.find("<question-out ");
    if (at == std::string::npos) return -1;
    size_t id = page.find(" id=\"", at) + 5;
    return std::stoi(page.substr(id));
  }
  // The bank positions of every question on the page.
  std::vector<int> ShownQuestions() {
    std::string page = PageXml();
    std::vector<int> out;
    for (size_t at = page.find("<question-out "); at != std::string::npos;
         at = page.find("<question-out ", at + 1))
      out.push_back(std::stoi(page.substr(page.find(" id=\"", at) + 5)));
    return out;
  }
};

TEST_F(DemoTest, ARunThroughEveryKindWithASkipAndMessages) {
  LaunchDemo();
  ASSERT_TRUE(Host.Errors.empty()) << Host.Errors[0];
  ASSERT_EQ(Root(), "register");
  Register("Иванова", "Мария", true);
  ASSERT_EQ(Root(), "test-head");
  EXPECT_EQ(Frm().TestName, "Демонстрационный тест");
  Host.Click(Cmd("runtest"));
  EXPECT_EQ(Frm().TestDoc.TimeLimit, 600);
  EXPECT_NE(Host.Html().find("CMD/SKIP"), std::string::npos);

  std::vector<int> asked;
  int messages = 0;
  for (int step = 0; step < 40 && !IsStopPage(); ++step) {
    int q = ShownQuestion();
    if (q < 0) {
      ASSERT_NE(PageXml().find("<message-out>"), std::string::npos);
      ++messages;
      Answer({"CMD/NEXT=ОК"});
      continue;
    }
    asked.push_back(q);
    if (q == 2) {  // the picture of the package is served to the page
      EXPECT_EQ(Host.Image(std::string(TestResourcePrefix) + "/pictures/pentagon.png"),
                TTempEnv::Read(kDemo + "pictures/pentagon.png"));
    }
    if (q == 1 && asked.size() == 2) {  // the only one left: skipping shows it again
      Answer({"ANSW/1=0", "CMD/SKIP=Пропустить"});
      continue;
    }
    if (q == 1) {  // half right: the warm-up ends with a middle result
      Answer({"ANSW/1=0", "CMD/NEXT=Ответить"});
      continue;
    }
    TFieldList fields = kRight.at(q);
    fields.push_back("CMD/NEXT=Ответить");
    Answer(fields);
  }
  ASSERT_TRUE(Host.Errors.empty()) << Host.Errors[0];
  ASSERT_TRUE(IsStopPage()) << PageXml();
  // The middle result of the warm-up draws the middle part of the main section.
  EXPECT_EQ(asked, (std::vector<int>{0, 1, 1, 2, 3, 5, 7}));
  EXPECT_GE(messages, 5);
  EXPECT_NE(PageXml().find("<mark>"), std::string::npos);
  // Saved at once into the program's folder ("#").
  ASSERT_EQ(ResultsFiles(Env.ProgramDir).size(), 1u);
  EXPECT_EQ(ResultsFiles(Env.ProgramDir)[0],
            "(23.12.2008)_Иванова Мария P_Демонстрационный тест.qlm");
  Host.Click(Cmd("lastreport"));
  EXPECT_EQ(Root(), "test-results");
  // The web host serves every page of the demo from its tree, not from its HTML read again.
  EXPECT_GT(TreePages, 15);
  EXPECT_EQ(PagesReadAgain, 0);
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_TRUE(Host.Questions.empty());
}

// The demo's report drawn two questions at a time is served from the trees of the groups
// (the fixture compares it with the page its HTML gives).
TEST_F(DemoTest, AReportDrawnInGroupsIsServedFromTheGroupsTrees) {
  GroupSize = 2;
  LaunchDemo("list");
  Register("Иванова", "Мария", true);
  Host.Click(Cmd("runtest"));
  for (int step = 0; step < 40 && !IsStopPage(); ++step) {
    TFieldList fields;
    for (int q : ShownQuestions())
      fields.insert(fields.end(), kRight.at(q).begin(), kRight.at(q).end());
    fields.push_back(fields.empty() ? "CMD/NEXT=ОК" : "CMD/NEXT=Ответить");
    Answer(fields);
  }
  ASSERT_TRUE(IsStopPage());
  Host.Click(Cmd("lastreport"));
  ASSERT_TRUE(Host.Errors.empty()) << Host.Errors[0];
  ASSERT_EQ(Root(), "test-results");
  EXPECT_EQ(GroupPagesServed, 1);
  EXPECT_NE(Host.Html().find("pictures/pentagon.png"), std::string::npos);
}

// Writes every page of a run of the demo in each run mode, with its pictures,
// for a look in a browser (tests/presentation/render_pages.sh). Disabled in
// normal runs; the script runs it with NIMBREL_RENDER_DIR set.
TEST_F(DemoTest, DISABLED_RenderPages) {
  const char* out = std::getenv("NIMBREL_RENDER_DIR");
  ASSERT_NE(out, nullptr) << "set NIMBREL_RENDER_DIR";
  for (const std::string mode : {"sepmsg", "step", "list"}) {
    Player.reset();
    Host.Pages.clear();
    LaunchDemo(mode);
    Register("Иванова", "Мария", true);
    Host.Click(Cmd("runtest"));
    for (int step = 0; step < 40 && !IsStopPage(); ++step) {
      std::vector<int> shown = ShownQuestions();
      if (shown.empty()) {
        Answer({"CMD/NEXT=ОК"});
        continue;
      }
      TFieldList fields;
      for (int q : shown) {
        // One half right and one wrong, for every marker in the report.
        TFieldList f = q == 1   ? TFieldList{"ANSW/1=0", "ANSW/1=2"}
                       : q == 5 ? TFieldList{"ANSW/5/0=7"}
                                : kRight.at(q);
        fields.insert(fields.end(), f.begin(), f.end());
      }
      fields.push_back("CMD/NEXT=Ответить");
      Answer(fields);
    }
    ASSERT_TRUE(IsStopPage()) << mode;
    Host.Click(Cmd("lastreport"));
    ASSERT_TRUE(Host.Errors.empty()) << Host.Errors[0];
    for (size_t i = 0; i < Host.Pages.size(); ++i) {
      std::string n = std::to_string(i + 1);
      render::WritePage(
          out, "demo_" + mode + "_" + std::string(2 - std::min<size_t>(2, n.size()), '0') + n,
          Host.Pages[i], [&](const std::string& s) { return Host.Image(s); });
    }
  }
}

}  // namespace
}  // namespace nimbrel::testing
