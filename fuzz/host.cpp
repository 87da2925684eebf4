// The web host's request handling without sockets: form decoding, the page scan and the
// prefix rewriting on any text, the request read off the wire from any bytes, and any request
// (method, target, headers, body) routed by the server with a page shown, the right token or not.
// Commands run from the loop after the answer, as on the socket.
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "host/HttpRequest.h"
#include "host/WebServer.h"
#include "presentation/Prefixes.h"

using namespace nimbrel;

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";

// A shell that shows one page with a form, links and a picture, and takes what comes.
class TStubClient : public THostClient {
 public:
  explicit TStubClient(web::TWebServer& server) : server_(server) {}
  void FormShow() override {}
  void FormActivate() override { Show(); }
  void HotSpotClick(const std::string&) override { Show(); }
  void FormSubmit(const std::string&, const TFieldList&) override { Show(); }
  std::string ImageRequest(const std::string& source) override { return "GIF89a" + source; }
  void TimerTick() override {}
  bool CloseQuery() override { return false; }
  void ForcedClose() override {}
  void Show() {
    const std::string cmd(CommandPrefix), res(TestResourcePrefix), sys(SystemResourcePrefix);
    server_.ShowHtml("<html><body><form action=\"" + cmd +
                     "/testinput\" method=\"post\"><input name=\"ANSW/0/1\"/><input "
                     "name=\"CMD/NEXT\"/></form><a href=\"" +
                     cmd + "/lastreport\">r</a><a href=\"" + cmd +
                     "/runtest?x=1#f\">t</a><img src=\"" + res + "/p%23.gif\"/><img src=\"" + sys +
                     "/timer.gif\"/><a href=\"http://example.invalid/\">x</a></body></html>");
  }

 private:
  web::TWebServer& server_;
};

std::string Pick(FuzzedDataProvider& in, std::initializer_list<const char*> options) {
  size_t i = in.ConsumeIntegralInRange<size_t>(0, options.size());
  if (i == options.size()) return in.ConsumeRandomLengthString(48);
  return *(options.begin() + i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)web::DecodeForm(text);
  web::TPrefixes prefixes = web::DefaultPrefixes();
  (void)web::ScanTargets(text, prefixes);
  (void)web::ServePage(text, prefixes, 7);

  FuzzedDataProvider in(data, size);
  boost::asio::io_context io;
  web::TServerConfig config;
  config.Port = 8123;
  config.Token = kToken;
  config.HomeFolder = "/nonexistent";
  web::TWebServer server(io, config);
  TStubClient client(server);
  server.SetClient(&client);
  client.Show();

  // The bytes as the transport would read them; a request taken is routed like any other.
  web::TParsedRequest wire = web::ReadRequest(text);
  fuzz::Check(wire.Used <= text.size(), "a request longer than its bytes");
  if (wire.Status == 0) {
    web::THttpResponse response = server.Handle(wire.Request);
    fuzz::Check(!response.Header("Content-Security-Policy").empty(),
                "an answer without the content security policy");
    io.poll();
    io.restart();
  }

  for (int i = 0; i < 4 && in.remaining_bytes() > 0; ++i) {
    web::THttpRequest request;
    request.Method = Pick(in, {"GET", "POST", "HEAD", "PUT"});
    std::string serial = std::to_string(server.Serial());
    request.Target =
        Pick(in, {"/", "/view", "/events", "/host/answer", "/host/link", "/favicon.ico",
                  "/_host/host.js", "/res/sys/timer.gif", "/res/test/p%23.gif"});
    if (in.ConsumeBool())
      request.Target = "/cmd/" + serial + "/" + Pick(in, {"testinput", "lastreport", "runtest"});
    if (in.ConsumeBool()) request.Target += "?" + in.ConsumeRandomLengthString(64);
    request.Host = Pick(in, {"127.0.0.1:8123", "localhost:8123", ""});
    if (in.ConsumeBool()) request.Origin = Pick(in, {"http://127.0.0.1:8123", "null"});
    request.FetchSite = Pick(in, {"same-origin", "none", "cross-site", ""});
    request.Cookie =
        in.ConsumeBool() ? std::string("nimbrel-8123=") + kToken : in.ConsumeRandomLengthString(64);
    request.ContentType = Pick(in, {"application/x-www-form-urlencoded", "text/plain"});
    request.Body = in.ConsumeRandomLengthString(512);
    web::THttpResponse response = server.Handle(request);
    fuzz::Check(response.Status >= 100 && response.Status < 600, "a status outside HTTP's");
    fuzz::Check(!response.Header("Content-Security-Policy").empty(),
                "an answer without the content security policy");
    io.poll();
    io.restart();
  }
  return 0;
}
