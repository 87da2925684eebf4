// The shell's page flow under fuzzed submissions: a player copy of a small test of every
// kind (its package made once) is started afresh for every input, which is read as a
// sequence of clicks, form submissions, ticks, picture requests and close requests, with
// Yes/No and the save dialog answered from the input too. Nothing may escape the shell but
// the messages it shows, and every page it shows must be one the host can serve.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "app/Player.h"
#include "crypto/AuthorKeys.h"
#include "crypto/Base64.h"
#include "package/StreamZip.h"
#include "presentation/Prefixes.h"
#include "support/HarnessHost.h"

using namespace nimbrel;

namespace {

// The questions stand at positions 0 to 4, which the fuzzed answer fields aim at. The second
// section draws on three selection elements, and the picture's name must match the package entry
// added at start-up.
const char kTest[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">
<test><name>Fuzz</name>
<questions>
<single id="q1"><p>One <img src="p.gif"/></p><answer rating="1">a</answer><answer rating="0">b</answer></single>
<check id="q2"><p>Two</p><answer rating="1">a</answer><answer rating="-1">b</answer></check>
<text id="q3"><p>Three</p><answer rating="2" right="a\*b"/></text>
<number id="q4"><p>Four</p><answer rating="1" right="1..5"/></number>
<box id="q5"><p>Five</p><answer rating="1" right="A"/><answer rating="1" right="B"/></box>
</questions>
<selector>
<section id="s1"><name>First</name><allout idref="q1 q2" random="n"/></section>
<section id="s2"><allout idref="q3" random="n"/><goodout idref="q4" count="1"/><badout idref="q5"/></section>
</selector>
<messages><questmsg idref="q1" idrating="good"><p>Good</p></questmsg><sectmsg idref="s1"><p>Done</p></sectmsg></messages>
</test>
)";

const char* const kModes[] = {"step", "list", "stepmsg"};
// One resource set for each run mode, at the same index as in kModes. The sets are filled once and
// only read afterwards, so no input changes what the next one starts from.
std::map<std::string, std::string> g_resources[3];

// Mode and key are pasted in unescaped, so neither may hold XML markup; the mode names and Base64
// text do not.
std::string Settings(const std::string& mode, const std::string& key) {
  return "<?xml version=\"1.0\"?>\n<tp-settings><save-results><encrypt-key>" + key +
         "</encrypt-key></save-results><test-time>1</test-time><view-profile><base-params>"
         "<allow-question-skip/><show-report/><test-run-mode>" +
         mode +
         "</test-run-mode></base-params></view-profile><mark-profile><for-minimum>2"
         "</for-minimum><for-result value=\"50\">4</for-result></mark-profile></tp-settings>\n";
}

std::string Cmd(const std::string& name) {
  return std::string(CommandPrefix) + "/" + name;
}

}  // namespace

// Makes two key pairs and a package for each mode. The copy's key seals both documents and travels
// with the package as DVCK, so the player can open them. Only the public half of the author's key
// is kept, inside the settings.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  // The personal data the registration stores go to a folder of this run.
  char home[] = "/tmp/nimbrel-fuzz-home-XXXXXX";
  // mkdtemp writes the final name into the array, so it must be writable. HOME has to be set
  // before the first input, which reads it for the player's folder.
  if (mkdtemp(home)) {
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (std::string(home) + "/state").c_str(), 1);
  }
  TRsaKey copy = TRsaKey::Generate();
  TRsaKey author = TRsaKey::Generate();
  for (int m = 0; m < 3; ++m) {
    std::string content = EncryptEnvelope(kTest, copy.PublicKeyBlob());
    std::string settings = EncryptEnvelope(
        Settings(kModes[m], Base64Encode(author.PublicKeyBlob())), copy.PublicKeyBlob());
    std::string picture = "GIF89a";
    std::string package;
    TStreamZip zip;
    zip.OpenArchive(package);
    zip.AddStream("scontent.xml", &content);
    zip.AddStream("settings.xml", &settings);
    zip.AddStream("p.gif", &picture);
    // A zip's directory comes at its end, so the archive is closed before its bytes are copied
    // into the resource set.
    zip.CloseArchive();
    g_resources[m]["DVCF"] = package;
    g_resources[m]["DVCK"] = copy.ProtectedPrivateKeyBlob();
  }
  return 0;
}

// Starts a new host and player on one of the prepared sets, then turns the remaining input into at
// most 40 actions. There is no catch here, so an exception that leaves the shell ends the process
// and libFuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& resources = g_resources[input.ConsumeIntegralInRange<int>(0, 2)];
  THarnessHost host;
  host.OnScriptFailure = [](const std::string&) {};
  // The player is declared after the host it refers to, so it is destroyed first. A resource name
  // that is not in the set gives an empty optional.
  TPlayer player(
      host,
      [&resources](const std::string& name) -> std::optional<std::string> {
        auto it = resources.find(name);
        if (it == resources.end()) return std::nullopt;
        return it->second;
      },
      std::string(getenv("HOME")) + "/");
  host.Attach(player.MainFrm());
  host.Start();
  if (host.Html().empty())
    fuzz::Broken("the copy does not start: " + (host.Errors.empty() ? "" : host.Errors[0]));

  const char* const commands[] = {"register",   "runtest",     "testinput",
                                  "lastreport", "saveresults", "nosuch"};
  for (int step = 0; step < 40 && input.remaining_bytes() > 0; ++step) {
    // Replies are queued before the action, because a question may come up while it runs. The save
    // reply carries no path at every step.
    host.QueueYesNo(input.ConsumeBool());
    host.QueueSave(std::nullopt);
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {  // the answer form, fields made from the input
        TFieldList fields;
        int count = input.ConsumeIntegralInRange<int>(0, 6);
        for (int i = 0; i < count; ++i) {
          // The test has positions 0 to 4, so -1, 5 and 6 reach the handling of a question outside
          // the test. For example, 6 with answer 0 and value "x" gives "ANSW/6/0=x".
          int q = input.ConsumeIntegralInRange<int>(-1, 6);
          int a = input.ConsumeIntegralInRange<int>(0, 3);
          std::string value = input.ConsumeRandomLengthString(24);
          switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
              fields.push_back("ANSW/" + std::to_string(q) + "/" + std::to_string(a) + "=" + value);
              break;
            // The lower-case form names only the question and carries the answer number as its
            // value: question 2, answer 1 gives "answ/2=1".
            case 1:
              fields.push_back("answ/" + std::to_string(q) + "=" + std::to_string(a));
              break;
            case 2:
              fields.push_back(input.ConsumeBool() ? "CMD/NEXT=1" : "CMD/SKIP=1");
              break;
            // Raw text may lack the equals sign, so the form handling also meets fields that are
            // no name and value pair.
            default:
              fields.push_back(value);
              break;
          }
        }
        host.Submit(Cmd("testinput"), fields);
        break;
      }
      case 1: {  // registration
        TFieldList fields = {"lastname=" + input.ConsumeRandomLengthString(16),
                             "firstname=" + input.ConsumeRandomLengthString(16),
                             "patronymic=" + input.ConsumeRandomLengthString(8),
                             "addinfo=" + input.ConsumeRandomLengthString(16)};
        if (input.ConsumeBool()) fields.push_back("saveinfo=saveinfo");
        host.Submit(Cmd("register"), fields);
        break;
      }
      case 2:
        // The upper bound is the last index of commands and must follow the array's size.
        host.Click(Cmd(commands[input.ConsumeIntegralInRange<size_t>(0, 5)]));
        break;
      case 3:
        host.Click(input.ConsumeRandomLengthString(40));
        break;
      case 4:
        host.Tick(input.ConsumeIntegralInRange<int>(1, 90));
        break;
      // Either the picture the package holds or an arbitrary source is asked for. The bytes are
      // discarded; the request itself must not fail.
      case 5:
        (void)host.Image(input.ConsumeBool() ? std::string(TestResourcePrefix) + "/p.gif"
                                             : input.ConsumeRandomLengthString(40));
        break;
      default:
        // A granted close ends the input, as nothing is left to act on. A refused one goes on to
        // the page check like the other steps.
        if (host.RequestClose()) return 0;
        break;
    }
    fuzz::Check(!host.Html().empty(), "the shell shows no page");
  }
  return 0;
}
