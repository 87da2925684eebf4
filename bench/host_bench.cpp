// The web host's own share of a "step" page turn: the drawn page made ready to serve from
// its tree, and a request for the page answered, without sockets.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchTests.h"
#include "engine/TestDoc.h"
#include "host/HttpMessage.h"
#include "host/PageRewrite.h"
#include "host/WebServer.h"
#include "presentation/Transform.h"
#include "util/Random.h"
#include "util/XmlMemory.h"
#include "util/XmlPtr.h"

namespace nimbrel {
namespace {

// The run-state document of a step page of a small test, as the shell hands it over.
std::string StepPageDocument() {
  return bench::PageDocument(rmStep, 10);
}

const std::vector<std::string> kParams = {"skipbtn=1",           "run-section-name=1",
                                          "run-question-info=1", "run-rating-info=1",
                                          "run-time-left=1",     "end-question-info=1"};

// PrepareTree of the drawn step page (the transform itself is not timed).
void BM_PrepareStepTree(benchmark::State& state) {
  xml::UseXmlBlockCache(true);
  const std::string page = StepPageDocument();
  const web::TPrefixes prefixes = web::DefaultPrefixes();
  TTransformProcessor tp;
  size_t bytes = 0;
  uint64_t serial = 1;
  for (auto _ : state) {
    state.PauseTiming();
    tp.LoadPage(page);
    xml::TDocPtr tree = tp.TransformToTree(kParams);
    state.ResumeTiming();
    web::TServedPage served = web::PrepareTree(tree.get(), prefixes, ++serial);
    bytes = served.Html.size();
    benchmark::DoNotOptimize(served);
    state.PauseTiming();
    tree.reset();
    served = {};
    state.ResumeTiming();
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
  xml::UseXmlBlockCache(false);
}
BENCHMARK(BM_PrepareStepTree)->Unit(benchmark::kMicrosecond);

// A browser's GET of the shown page, answered by the server (no transport).
void BM_HandleView(benchmark::State& state) {
  boost::asio::io_context io;
  web::TServerConfig config;
  config.Port = 8080;
  config.Token = std::string(64, 'a');
  web::TWebServer server(io, config);
  TTransformProcessor tp;
  tp.LoadPage(StepPageDocument());
  tp.Transform(kParams);
  server.ReadyPage(tp);
  server.ShowReadyPage(tp);
  web::THttpRequest request;
  request.Method = "GET";
  request.Target = "/view";
  request.Host = "127.0.0.1:8080";
  request.FetchSite = "same-origin";
  request.Cookie = "nimbrel-8080=" + config.Token;
  size_t bytes = 0;
  for (auto _ : state) {
    web::THttpResponse response = server.Handle(web::ParseRequest(request));
    bytes = response.Body.size();
    benchmark::DoNotOptimize(response);
    server.Responded();
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HandleView)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbrel
