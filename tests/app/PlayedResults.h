#pragma once
// Results files written by the real player: copies of the demo test made by the author
// tools (nimbrel-pack keygen and build), played through the harness host by a test taker
// with a Cyrillic name, once with plain results and once encrypted for the author's key.
// Made once per test program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "TempEnv.h"
#include "app/Player.h"
#include "package/ResourceBundle.h"
#include "presentation/Prefixes.h"
#include "support/HarnessHost.h"
#include "util/Clock.h"
#include "util/LocaleInfo.h"
#include "util/Random.h"

namespace nimbrel::testing {

class TPlayedResults {
 public:
  std::string AuthorPem;  // the author's private key as keygen wrote it
  std::string PublicB64;  // keygen's author.pub.b64, without its line break
  std::string Plain;      // the results file of the copy without an encryption key
  std::string Sealed;     // the one of the copy that encrypts for the author

  static const TPlayedResults& Get() {
    static TPlayedResults played;
    return played;
  }

 private:
  TPlayedResults() {
    dir_ = folder_.Path().string();
    Run(Pack() + " keygen --out " + dir_ + "/keys >/dev/null");
    AuthorPem = dir_ + "/keys/author.pem";
    PublicB64 = TTempEnv::Read(dir_ + "/keys/author.pub.b64");
    PublicB64 = PublicB64.substr(0, PublicB64.find('\n'));
    Plain = Play("plain", "");
    Sealed = Play("sealed", "<encrypt-key>" + PublicB64 + "</encrypt-key>");
  }

  static std::string Demo() { return std::string(NIMBREL_SOURCE_DIR) + "/samples/demo"; }
  static std::string Pack() { return std::string(NIMBREL_BINARY_DIR) + "/tools/pack/nimbrel-pack"; }
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  // Builds a copy whose settings carry EXTRA in save-results, plays it and returns the
  // results file it saved into its program folder.
  std::string Play(const std::string& name, const std::string& extra) {
    const std::string folder = dir_ + "/" + name + "/";
    std::string settings = TTempEnv::Read(Demo() + "/settings.xml");
    const std::string path = "<path>#</path>";
    settings.replace(settings.find(path), path.size(), path + extra);
    TTempEnv::Write(folder + "settings.xml", settings);
    Run(Pack() + " build --test " + Demo() + "/test.xml --settings " + folder +
        "settings.xml --pictures " + Demo() + " --keys " + dir_ + "/keys --player /bin/true" +
        " --out " + folder + "copy >/dev/null");
    TResourceBundle bundle = ReadPlayerBundle(folder + "copy");

    TTempEnv env;
    SetLocaleFormatsOverride(TLocaleFormats{".", "%d.%m.%Y", "%H:%M:%S"});
    SetClockForTests([] { return EncodeDateTime({2008, 12, 23, 10, 0, 0}); });
    SetRandomSource(std::make_unique<TSeededRandom>(7));
    struct TRestore {
      ~TRestore() {
        SetLocaleFormatsOverride(std::nullopt);
        SetClockForTests({});
        SetRandomSource(nullptr);
        SetMonotonicClockForTests({});
      }
    } restore;
    int64_t clockMs = 0;
    SetMonotonicClockForTests([&clockMs] { return clockMs; });
    THarnessHost host;
    host.BeforeTick = [&clockMs] { clockMs += 1000; };
    host.OnScriptFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    TPlayer player(
        host,
        [&bundle](const std::string& n) -> std::optional<std::string> {
          const std::string* r = bundle.Find(n);
          return r ? std::optional<std::string>(*r) : std::nullopt;
        },
        folder);
    host.Attach(player.MainFrm());
    host.Start();
    const std::string cmd = std::string(CommandPrefix) + "/";
    host.Submit(cmd + "register", {"lastname=Иванова", "firstname=Мария", "patronymic=Петровна",
                                   "addinfo=10 «А» класс"});
    host.Click(cmd + "runtest");
    // The warm-up half right (its middle part of the main section follows), one blank of
    // two right, the number out of range, the planet right; 75 seconds in all.
    const std::map<int, TFieldList> answers = {
        {0, {"ANSW/0=0"}},   {1, {"ANSW/1=0"}},
        {2, {"ANSW/2/0=5"}}, {3, {"ANSW/3/0=100", "ANSW/3/1=5"}},
        {5, {"ANSW/5/0=7"}}, {7, {"ANSW/7/0=юпитер"}},
    };
    host.Tick(75);
    for (int step = 0; step < 40 && host.Html().find("/testinput\"") != std::string::npos; ++step) {
      const std::string& html = host.Html();
      size_t at = html.find("name=\"ANSW/");
      TFieldList fields;
      if (at != std::string::npos) fields = answers.at(std::stoi(html.substr(at + 11)));
      fields.push_back("CMD/NEXT=1");
      host.Submit(cmd + "testinput", fields);
    }
    if (!host.Errors.empty()) throw std::runtime_error("the player failed: " + host.Errors[0]);
    host.RequestClose();
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".qlm") return e.path().string();
    throw std::runtime_error("the player saved no results in " + folder);
  }

  TTempFolder folder_{"nimbrel-played"};
  std::string dir_;
};

}  // namespace nimbrel::testing
