#pragma once
// A player copy for the shell's integration tests: a small test packed with fresh keys,
// the modules, the main window and the harness host, in a temporary home.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TempEnv.h"
#include "app/MainFrm.h"
#include "app/Player.h"
#include "app/Settings.h"
#include "crypto/AuthorKeys.h"
#include "crypto/Base64.h"
#include "host/PageRewrite.h"
#include "package/StreamZip.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"
#include "support/HarnessHost.h"
#include "util/Clock.h"
#include "util/HtmlWrite.h"
#include "util/LocaleInfo.h"
#include "util/XmlPtr.h"

namespace nimbrel::testing {

inline const char* kTestXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">
<test>
  <name>  Algebra  </name>
  <questions>
    <single id="q1" random="n"><p>One <img src="p1.gif"/></p>
      <answer rating="1">right</answer><answer rating="0">wrong</answer></single>
    <check id="q2" random="n"><p>Two</p>
      <answer rating="1">a</answer><answer rating="1">b</answer><answer rating="0">c</answer></check>
    <text id="q3" random="n"><p>Three</p><answer rating="1" right="abc"/></text>
    <number id="q4" random="n"><p>Four <img src="p1.gif"/></p><answer rating="1" right="5"/></number>
    <box id="q5" random="n"><p>Five <img src="missing.gif"/></p>
      <answer rating="1" right="A"/><answer rating="1" right="B"/></box>
  </questions>
  <selector>
    <section id="s1"><name>Only</name><allout idref="1 2 3 4 5" random="n"/></section>
  </selector>
</test>
)";

inline const std::string kPicture = "GIF89a-picture-bytes";

// What a test copy's settings file says; SettingsXml writes it.
struct TTestSettings {
  bool Save = false;
  std::optional<std::string> Path;  // save-results/path
  bool Encrypt = false;
  int TestTime = 0;
  std::string Mode = "step";
  bool Skip = true;

  TTestSettings& Time(int minutes) {
    TestTime = minutes;
    return *this;
  }
  TTestSettings& Encrypted() {
    Encrypt = true;
    return *this;
  }
};

// Settings that ask for the results, saved into PATH when given.
inline TTestSettings Saved(std::optional<std::string> path = std::nullopt) {
  TTestSettings s;
  s.Save = true;
  s.Path = std::move(path);
  return s;
}

inline std::string SettingsXml(const TTestSettings& s, const std::string& encryptKey) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tp-settings>\n";
  if (s.Save) {
    x += "<save-results>";
    if (s.Path) x += "<path>" + *s.Path + "</path>";
    if (s.Encrypt) x += "<encrypt-key>" + encryptKey + "</encrypt-key>";
    x += "</save-results>\n";
  }
  x += "<test-time>" + std::to_string(s.TestTime) + "</test-time>\n";
  x += "<view-profile><base-params>";
  if (s.Skip) x += "<allow-question-skip/>";
  x += "<show-report/><test-run-mode>" + s.Mode + "</test-run-mode></base-params></view-profile>\n";
  x += "<mark-profile><for-minimum>2</for-minimum><for-result value=\"80\">5</for-result>"
       "</mark-profile>\n</tp-settings>\n";
  return x;
}

// The keys made once per test program: the copy's pair and the author's pair.
struct TKeys {
  TRsaKey Copy = TRsaKey::Generate();
  TRsaKey Author = TRsaKey::Generate();
  static const TKeys& Get() {
    static TKeys keys;
    return keys;
  }
};

inline std::string MakePackage(const std::string& testXml, const std::string& settingsXml) {
  const TKeys& k = TKeys::Get();
  std::string content = EncryptEnvelope(testXml, k.Copy.PublicKeyBlob());
  std::string settings = EncryptEnvelope(settingsXml, k.Copy.PublicKeyBlob());
  std::string out;
  TStreamZip zip;
  zip.OpenArchive(out);
  zip.AddStream("scontent.xml", &content);
  zip.AddStream("settings.xml", &settings);
  zip.AddStream("p1.gif", &kPicture);
  zip.CloseArchive();
  return out;
}

// Every member of a ZIP archive, in archive order.
inline std::vector<std::pair<std::string, std::string>> ZipMembers(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    zip_source_free(src);
    ADD_FAILURE() << "not a ZIP archive";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (st.size) zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.emplace_back(st.name, data);
  }
  zip_close(z);
  return out;
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLocaleFormatsOverride(TLocaleFormats{".", "%d.%m.%Y", "%H:%M:%S"});
    SetClockForTests([] { return EncodeDateTime({2008, 12, 23, 10, 0, 0}); });
    Host.OnScriptFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    Host.OnPage = [this](TTransformProcessor& tp) { ServeBothWays(tp); };
    Host.OnGroups = [this](TTransformProcessor& tp, std::string_view parent, std::string_view part,
                           size_t group) { ServeGroupsBothWays(tp, parent, part, group); };
    // One tick is one second of the run's clock.
    SetMonotonicClockForTests([this] { return ClockMs; });
    Host.BeforeTick = [this] { ClockMs += 1000; };
  }
  void TearDown() override {
    Player.reset();
    SetMonotonicClockForTests({});
    SetLocaleFormatsOverride(std::nullopt);
    SetClockForTests({});
  }

  // Packs the test with these settings and starts the player (FormShow, FormActivate).
  void Launch(const TTestSettings& settings, const std::string& testXml = kTestXml) {
    const TKeys& k = TKeys::Get();
    Package = MakePackage(testXml, SettingsXml(settings, Base64Encode(k.Author.PublicKeyBlob())));
    Resources["DVCF"] = Package;
    Resources["DVCK"] = k.Copy.ProtectedPrivateKeyBlob();
    LaunchWithResources();
  }
  void LaunchWithResources() {
    Player = std::make_unique<TPlayer>(
        Host,
        [this](const std::string& name) -> std::optional<std::string> {
          auto it = Resources.find(name);
          if (it == Resources.end()) return std::nullopt;
          return it->second;
        },
        Env.ProgramDir);
    // The shell lets a page document go once shown; the tests look at a copy of it.
    Player->Modules().TransformProcessor->OnTransformed = [this](xmlDocPtr doc) {
      Shown.reset(xmlCopyDoc(doc, 1));
    };
    Host.Attach(Player->MainFrm());
    Host.Start();
  }

  // Every page is served from its tree as the web host does, and from its HTML read again:
  // the two must be the same page, offering the same.
  void ServeBothWays(TTransformProcessor& tp) {
    nimbrel::xml::TDocPtr tree(tp.TakeResult());
    if (!tree) return Host.ShowHtml(tp.TakeHtml());
    const std::string html = tp.WriteResult(tree.get());
    const web::TPrefixes prefixes = web::DefaultPrefixes();
    web::TServedPage read = web::PreparePage(html, prefixes, 9);
    ++TreePages;
    const bool alike = web::ReadsBackAlike(tree.get());
    if (!alike) ++PagesReadAgain;
    web::TServedPage served = web::PrepareTree(tree.get(), prefixes, 9);
    // The page written in one pass is the one libxml2's writer gives of the served tree.
    if (alike && xml::HtmlDocumentTextInOnePass(tree.get())) {
      std::string libxml = xml::LibXmlHtmlDocumentText(tree.get());
      while (!libxml.empty() && libxml.back() == '\n')
        libxml.pop_back();
      EXPECT_EQ(served.Html, libxml);
    }
    EXPECT_EQ(served.Html, read.Html);
    EXPECT_EQ(served.Targets.Commands, read.Targets.Commands);
    EXPECT_EQ(served.Targets.Links, read.Targets.Links);
    EXPECT_EQ(served.Targets.Answers, read.Targets.Answers);
    EXPECT_EQ(served.Targets.Resources, read.Targets.Resources);
    Host.ShowHtml(html);
  }
  int TreePages = 0, PagesReadAgain = 0;

  // A page drawn in groups is served from each group's tree as the web host does, and from
  // the HTML of a drawing over a copy of its document read again: the same page, offering
  // the same. GroupSize, when set, replaces the shell's group size.
  void ServeGroupsBothWays(TTransformProcessor& tp, std::string_view parent, std::string_view part,
                           size_t group) {
    if (GroupSize) group = GroupSize;
    TTransformProcessor raw;
    std::vector<std::string> params;
    for (const auto& [name, value] : tp.Parameters())
      params.push_back(name + "=" + value);
    raw.LoadPage("<none/>");
    raw.Transform(params);
    raw.SetPageDocument(xmlCopyDoc(tp.PageDocument(), 1));
    const web::TPrefixes prefixes = web::DefaultPrefixes();
    web::TPageTargets targets;
    const bool fromTrees = tp.TransformInGroups(parent, part, group, [&](xml::TDocPtr tree) {
      return web::ServeTree(tree.get(), prefixes, 9, targets);
    });
    Host.LetGo(tp.ReleasePage());
    if (!fromTrees) return ServeBothWays(tp);
    ++GroupPagesServed;
    raw.TransformInGroups(parent, part, group);
    const std::string html = raw.TakeHtml();
    web::TServedPage read = web::PreparePage(html, prefixes, 9);
    EXPECT_EQ(tp.TakeHtml(), read.Html);
    EXPECT_EQ(targets.Commands, read.Targets.Commands);
    EXPECT_EQ(targets.Links, read.Targets.Links);
    EXPECT_EQ(targets.Answers, read.Targets.Answers);
    EXPECT_EQ(targets.Resources, read.Targets.Resources);
    Host.ShowHtml(html);
  }
  size_t GroupSize = 0;
  int GroupPagesServed = 0;

  TMainFrm& Frm() { return Player->MainFrm(); }
  TSettingsObj& Settings() { return *Player->Modules().SettingsObj; }
  // The page document last shown.
  xmlDocPtr PageDoc() { return Shown.get(); }
  std::string Root() {
    xmlNodePtr r = PageDoc() ? xmlDocGetRootElement(PageDoc()) : nullptr;
    return r ? reinterpret_cast<const char*>(r->name) : "";
  }
  std::string PageXml() {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(PageDoc(), &mem, &size);
    std::string s(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    return s;
  }
  bool IsStopPage() {
    return Root() == "test-out" && PageXml().find("<test-stop>") != std::string::npos;
  }

  static std::string Cmd(const std::string& name) {
    return std::string(CommandPrefix) + "/" + name;
  }
  void Register(const std::string& last, const std::string& first, bool save = false) {
    TFieldList f = {"lastname=" + last, "firstname=" + first, "patronymic=P", "addinfo=info"};
    if (save) f.push_back("saveinfo=saveinfo");
    Host.Submit(Cmd("register"), f);
  }
  void Answer(const TFieldList& fields) { Host.Submit(Cmd("testinput"), fields); }
  // Answers every question of the step mode, all of them right.
  void AnswerAllRight() {
    Answer({"ANSW/0=0", "CMD/NEXT=1"});
    Answer({"ANSW/1=0", "ANSW/1=1", "CMD/NEXT=1"});
    Answer({"ANSW/2/0=abc", "CMD/NEXT=1"});
    Answer({"ANSW/3/0=5", "CMD/NEXT=1"});
    Answer({"ANSW/4/0=A", "ANSW/4/1=B", "CMD/NEXT=1"});
  }
  std::vector<std::string> ResultsFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".qlm") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TTempEnv Env;
  int64_t ClockMs = 1000000;
  THarnessHost Host;
  std::map<std::string, std::string> Resources;
  std::string Package;
  std::unique_ptr<TPlayer> Player;
  xml::TDocPtr Shown;
};

}  // namespace nimbrel::testing
