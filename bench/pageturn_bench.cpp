// A page turn of the demo test in the web host, as the browser makes it: the form's POST
// to the command path (cookie, Host, Origin, the page's serial), the 303, and the GET of
// the next page's HTML, over loopback, with the real shell on the host's own thread.
// A run that reaches its stop page is replaced by a fresh player outside the timing.
#include <benchmark/benchmark.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/Player.h"
#include "crypto/AuthorKeys.h"
#include "host/WebHost.h"
#include "package/PackageBuilder.h"
#include "tests/app/TempEnv.h"
#include "tests/host/HttpClient.h"

namespace nimbrel {
namespace {

const std::string kDemo = std::string(NIMBREL_SOURCE_DIR) + "/samples/demo/";

// The right fields of every question of the demo, by bank position.
const std::map<int, std::string> kRight = {
    {0, "ANSW/0=0"},        {1, "ANSW/1=0&ANSW/1=1"},
    {2, "ANSW/2/0=5"},      {3, "ANSW/3/0=100&ANSW/3/1=0"},
    {4, "ANSW/4/0=Пушкин"}, {5, "ANSW/5/0=15"},
    {6, "ANSW/6=0"},        {7, "ANSW/7/0=ЮПИТЕР"},
};

// Form encoding of "name=value&..." as a browser sends it.
std::string FormEncode(const std::string& fields) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : fields) {
    if (std::isalnum(c) || c == '=' || c == '&' || c == '-' || c == '_' || c == '.' || c == '*')
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

struct TPackedDemo {
  std::map<std::string, std::string> Resources;
  TPackedDemo() {
    TRsaKey copy = TRsaKey::Generate();
    TPackageInput in;
    in.Test = testing::TTempEnv::Read(kDemo + "test.xml");
    in.Settings = testing::TTempEnv::Read(kDemo + "settings.xml");
    in.PictureFolder = kDemo;
    in.PlayerPublicKey = copy.PublicKeyBlob();
    Resources["DVCF"] = BuildPackage(in);
    Resources["DVCK"] = copy.ProtectedPrivateKeyBlob();
  }
  static const TPackedDemo& Get() {
    static TPackedDemo demo;
    return demo;
  }
};

// One player copy of the demo served by the web host, logged in, registered and at the
// first page of a run.
class TSession {
 public:
  TSession() {
    TWebHostOptions options;
    options.NoBrowser = true;
    options.PrintUrl = false;
    options.HandleSignals = false;
    Host_ = std::make_unique<TWebHost>(options);
    const auto& resources = TPackedDemo::Get().Resources;
    Player_ = std::make_unique<TPlayer>(
        Host_->Window(),
        [&resources](const std::string& name) -> std::optional<std::string> {
          auto it = resources.find(name);
          if (it == resources.end()) return std::nullopt;
          return it->second;
        },
        Env_.ProgramDir);
    Loop_ = std::thread([this] { Host_->Run(Player_->MainFrm()); });
    const std::string port = std::to_string(Host_->Port());
    Origin_ = "http://127.0.0.1:" + port;
    Client_ = std::make_unique<fake::THttpClient>("127.0.0.1", Host_->Port());
    std::string url = Host_->Url();
    Expect(Client_->Login(url.substr(url.find("token=") + 6)).Status == 303, "login");
    View();
    Turn(Action("register"), "lastname=Иванова&firstname=Мария&patronymic=&addinfo=");
    Expect(Client_->Request("GET", "/cmd/" + Serial() + "/runtest").Status == 303, "runtest");
    View();
  }
  ~TSession() {
    Client_->Close();
    Host_->Stop();
    Loop_.join();
    Player_.reset();
    Host_.reset();
  }

  // False on the stop page, which offers no more test input.
  bool Running() const { return Html_.find("/testinput\"") != std::string::npos; }

  // Answers the page (a question right, a message with its button) and reads the next one.
  void Next() {
    std::string fields = "CMD/NEXT=ОК";
    size_t at = Html_.find("name=\"ANSW/");
    if (at != std::string::npos)
      fields = kRight.at(std::stoi(Html_.substr(at + 11))) + "&CMD/NEXT=Ответить";
    Turn(Action("testinput"), FormEncode(fields));
  }

 private:
  static void Expect(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("page turn failed: ") + what);
  }
  std::string Serial() const {
    size_t at = Html_.find("/cmd/");
    Expect(at != std::string::npos, "no command on the page");
    return Html_.substr(at + 5, Html_.find('/', at + 5) - at - 5);
  }
  std::string Action(const std::string& name) const { return "/cmd/" + Serial() + "/" + name; }
  void View() {
    auto reply = Client_->Request("GET", "/view");
    Expect(reply.Status == 200, "view");
    Html_ = std::move(reply.Body);
  }
  void Turn(const std::string& action, const std::string& body) {
    auto reply = Client_->Request("POST", action, body, Origin_);
    Expect(reply.Status == 303 && reply.Location == "/view", "submission");
    std::string before = Serial();
    View();
    Expect(Serial() != before, "the page did not change");
  }

  testing::TTempEnv Env_;
  std::unique_ptr<TWebHost> Host_;
  std::unique_ptr<TPlayer> Player_;
  std::thread Loop_;
  std::unique_ptr<fake::THttpClient> Client_;
  std::string Origin_;
  std::string Html_;
};

void BM_DemoPageTurn(benchmark::State& state) {
  TPackedDemo::Get();
  auto session = std::make_unique<TSession>();
  for (auto _ : state) {
    session->Next();
    if (!session->Running()) {
      state.PauseTiming();
      session.reset();
      session = std::make_unique<TSession>();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DemoPageTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbrel
