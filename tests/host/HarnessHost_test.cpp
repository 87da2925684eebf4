#include "support/HarnessHost.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace nimbrel;

namespace {

// A client whose close question lets a tick run while it is open.
struct TClockClient : THostClient {
  THost* Host = nullptr;
  int Ticks = 0;
  bool Running = true;
  void FormShow() override {}
  void FormActivate() override { Host->ShowHtml("<p>first</p>"); }
  void HotSpotClick(const std::string& target) override {
    if (target == "bad") throw std::runtime_error("broken command");
    Host->OpenTarget(target);
  }
  void FormSubmit(const std::string&, const TFieldList& fields) override {
    Host->ShowHtml(std::to_string(fields.size()));
  }
  std::string ImageRequest(const std::string& source) override { return "img:" + source; }
  void TimerTick() override {
    if (!Running) return;
    ++Ticks;
    Host->ReplaceImage("timer", std::to_string(Ticks));
  }
  bool CloseQuery() override {
    if (Running && !Host->AskYesNo("Stop?", TMessageIcon::Warning)) return false;
    Running = false;
    auto path = Host->SaveDialog("r.qlm", ".qlm", "*.qlm|*.qlm");
    return path.has_value();
  }
  void ForcedClose() override { Running = false; }
};

}  // namespace

TEST(HarnessHost, RecordsCallsAndAnswersFromTheScript) {
  TClockClient client;
  THarnessHost host(client);
  client.Host = &host;
  host.Start();
  EXPECT_EQ(host.Html(), "<p>first</p>");
  host.Tick(2);
  host.Submit("a", {"x=1", "y="});
  EXPECT_EQ(host.Html(), "2");
  EXPECT_EQ(host.Image("pic"), "img:pic");
  host.Click("bad");
  ASSERT_EQ(host.Errors.size(), 1u);
  EXPECT_EQ(host.Errors[0], "broken command");

  // A tick arrives while the close question is open; No keeps the run going.
  host.QueueYesNo(false, [](THarnessHost& h) { h.Tick(); });
  EXPECT_FALSE(host.RequestClose());
  EXPECT_FALSE(host.Closed);
  EXPECT_EQ(client.Ticks, 3);
  ASSERT_EQ(host.Questions.size(), 1u);
  EXPECT_EQ(host.Questions[0].Icon, TMessageIcon::Warning);

  host.QueueYesNo(true);
  host.QueueSave("/tmp/r.qlm");
  EXPECT_TRUE(host.RequestClose());
  EXPECT_TRUE(host.Closed);
  ASSERT_EQ(host.SaveDialogs.size(), 1u);
  EXPECT_EQ(host.SaveDialogs[0].DefaultExt, ".qlm");
  EXPECT_EQ(host.PendingAnswers(), 0u);
  ASSERT_EQ(host.ReplacedImages.size(), 3u);
  EXPECT_EQ(host.ReplacedImages.back().Bytes, "3");
  EXPECT_EQ(host.Calls.front(), "ShowHtml");
}

TEST(HarnessHost, UnscriptedQuestionFailsClearly) {
  TClockClient client;
  THarnessHost host(client);
  client.Host = &host;
  std::string reported;
  host.OnScriptFailure = [&](const std::string& m) { reported = m; };
  EXPECT_THROW(host.RequestClose(), THarnessScriptError);
  EXPECT_EQ(reported, "AskYesNo without a scripted answer: Stop?");
  EXPECT_TRUE(host.Errors.empty());
}
