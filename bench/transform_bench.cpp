// The page transform of a "step" run page and of a "list" page of 1,000
// questions (drawn directly, as the player draws them; the step page's tree also by libxslt),
// beside xsltproc's whole run on the same page document and
// stylesheet; the step page after a 10,000-question test is read; the report page of
// 10,000 questions, and its writing as text.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchTests.h"
#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/TestParser.h"
#include "presentation/Transform.h"
#include "resources/BuiltinResources.h"
#include "util/HtmlWrite.h"
#include "util/Random.h"
#include "util/XmlFold.h"
#include "util/XmlMemory.h"
#include "util/XmlPtr.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

using bench::PageDocument;

const std::vector<std::string> kParams = {"skipbtn=1",
                                          "run-section-name=1",
                                          "run-question-info=1",
                                          "run-section-info=0",
                                          "run-rating-info=1",
                                          "run-time-left=1",
                                          "end-question-info=1",
                                          "end-section-info=0",
                                          "end-rating-info=1",
                                          "end-time-info=1",
                                          "end-mark=1",
                                          "rep-question-info=1",
                                          "rep-section-info=0",
                                          "rep-rating-info=1",
                                          "rep-time-info=1",
                                          "rep-mark=1",
                                          "rep-insect-question-info=0",
                                          "rep-insect-rating-info=0",
                                          "rep-insect-mark=0",
                                          "rep-right-answer=1",
                                          "report-view-allow=1",
                                          "save-result-required=0"};

std::string ResultsDocument(int questions);

// A heap as a big run leaves it: a 10,000-question document read, every other question
// freed. Kept alive for the rest of the program.
void FragmentHeap() {
  static xml::TDocPtr kept;
  if (kept) return;
  const std::string text = ResultsDocument(10000);
  kept.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
  std::vector<xmlNodePtr> questions;
  xml::EachElement(kept.get(), [&](xmlNodePtr n) {
    if (xmlStrEqual(n->name, BAD_CAST "question-out")) questions.push_back(n);
    return true;
  });
  for (size_t i = 0; i < questions.size(); i += 2) {
    xmlUnlinkNode(questions[i]);
    xmlFreeNode(questions[i]);
  }
}

// The heap as the player has it once it has read a 10,000-question test, the model kept for
// the rest of the program: what the reading frees on the way must not leave holes between
// the model's blocks for every page to allocate from.
void ReadBigTest() {
  static TTestDoc kept;
  if (kept.Questions.Count() > 0) return;
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n<test>\n<name>Bench</name>\n<questions>\n";
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i);
    x += "<single id=\"q" + n + "\"><p>Question <b>" + n +
         "</b>: which option is right?</p><answer rating=\"1\">Right " + n +
         "</answer><answer rating=\"0\">Wrong</answer><answer rating=\"0\">Other</answer>"
         "</single>\n";
  }
  x += "</questions>\n</test>\n";
  TTestParserObj parser;
  TDtdResolver resolver(parser);
  parser.ParseTest(x, kept);
}

// The argument: libxml2 allocating from the C library (0) or from its block cache as the
// player does (1).
void Ours(benchmark::State& state, int mode, int questions) {
  xml::UseXmlBlockCache(state.range(0) != 0);
  std::string page = PageDocument(mode, questions);
  TTransformProcessor tp;
  size_t bytes = 0;
  for (auto _ : state) {
    tp.LoadPage(page);
    tp.Transform(kParams);
    std::string html = tp.WriteHtml();
    bytes = html.size();
    benchmark::DoNotOptimize(html);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
  xml::UseXmlBlockCache(false);
}

// xsltproc's whole run: start, parse both documents, transform, write the HTML.
void Xsltproc(benchmark::State& state, int mode, int questions) {
  fs::path dir = fs::temp_directory_path() / ("nimbrel-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string_view style = resources::Get("VIEW_STYLE");
  std::ofstream(dir / "view_style.xsl", std::ios::binary).write(style.data(), style.size());
  std::string page = PageDocument(mode, questions);
  std::ofstream(dir / "page.xml", std::ios::binary).write(page.data(), page.size());
  std::string command = "xsltproc --nonet";
  for (const std::string& p : kParams) {
    auto eq = p.find('=');
    command += " --stringparam " + p.substr(0, eq) + " " + p.substr(eq + 1);
  }
  command += " " + (dir / "view_style.xsl").string() + " " + (dir / "page.xml").string() + " > " +
             (dir / "out.html").string();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("xsltproc failed (is it installed?)");
      break;
    }
  }
  fs::remove_all(dir);
}

// The results document of a list run with every question answered, as the report page
// transforms it.
std::string ResultsDocument(int questions) {
  SetRandomSource(std::make_unique<TSeededRandom>(1));
  auto doc = bench::MakePageTest(questions);
  doc->Start(rmList, -1);
  for (int i = 0; i < questions; ++i)
    doc->BufferAnswer(std::to_string(i), "0", "1");
  doc->Answer();
  doc->Stop("test-end");
  doc->ShowRightAnswers = true;
  doc->BuildReport();
  SetRandomSource(nullptr);
  std::string text = doc->Output.Text();
  text = text.substr(text.find('\n') + 1);
  const std::string root = "<test-out mode=\"report\">";
  text.replace(text.find(root), root.size(), "<test-results><test>Bench</test>");
  text.replace(text.rfind("</test-out>"), 11, "</test-results>");
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + text;
}

// The report page of 10,000 questions drawn whole (GROUP 0) or a group at a time.
void BM_Report10000(benchmark::State& state) {
  const std::string page = ResultsDocument(10000);
  const auto group = static_cast<size_t>(state.range(0));
  TTransformProcessor tp;
  tp.LoadPage(page);
  tp.Transform(kParams);
  size_t bytes = 0;
  for (auto _ : state) {
    tp.LoadPage(page);
    if (group)
      tp.TransformInGroups("section-out", "question-out", group);
    else
      tp.Transform();
    bytes = tp.WriteHtml().size();
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}

// The report page of 10,000 questions as the player draws it: from the results document
// read with each question folded (outside the timing, as the save does it first), in groups
// of 1,250.
void BM_ReportFolded10000(benchmark::State& state) {
  const std::string page = ResultsDocument(10000);
  TTransformProcessor tp;
  tp.LoadPage(page);
  tp.Transform(kParams);
  struct TRest {
    std::string_view Text;
    static int Read(void* context, char* buffer, int length) {
      auto& rest = static_cast<TRest*>(context)->Text;
      const size_t n = std::min(rest.size(), static_cast<size_t>(length));
      rest.copy(buffer, n);
      rest.remove_prefix(n);
      return static_cast<int>(n);
    }
  };
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TRest rest{page};
    tp.SetPageDocument(xml::ReadFolded(&TRest::Read, &rest, "UTF-8",
                                       XML_PARSE_NONET | XML_PARSE_IGNORE_ENC, "section-out",
                                       "question-out"));
    state.ResumeTiming();
    tp.TransformInGroups("section-out", "question-out", 1250);
    bytes = tp.WriteHtml().size();
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}

// The 10,000-question report page's tree written as text by libxml2's HTML writer (0) and
// by the one-pass writer (1).
void BM_WriteReport10000(benchmark::State& state) {
  TTransformProcessor tp;
  tp.LoadPage(ResultsDocument(10000));
  xml::TDocPtr tree = tp.TransformToTree(kParams);
  const bool onePass = state.range(0) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string html =
        onePass ? xml::HtmlDocumentText(tree.get()) : xml::LibXmlHtmlDocumentText(tree.get());
    bytes = html.size();
    benchmark::DoNotOptimize(html);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}

void BM_TransformStep(benchmark::State& state) {
  Ours(state, rmStep, 10);
}
// The step page after a big test is read, as the player draws it.
void BM_TransformStepAfterTest(benchmark::State& state) {
  ReadBigTest();
  Ours(state, rmStep, 10);
}
// The step page on the heap a big run leaves (last: the heap stays so).
void BM_TransformStepFragmented(benchmark::State& state) {
  FragmentHeap();
  Ours(state, rmStep, 10);
}
// The step page's result tree from its document, drawn by libxslt (0) or directly (1).
void BM_StepTree(benchmark::State& state) {
  const std::string page = PageDocument(rmStep, 10);
  TTransformProcessor tp;
  tp.DrawRunPagesDirectly(state.range(0) != 0);
  for (auto _ : state) {
    tp.LoadPage(page);
    xml::TDocPtr tree = tp.TransformToTree(kParams);
    benchmark::DoNotOptimize(tree.get());
  }
  if (tp.DrawnDirectly() != (state.range(0) != 0)) state.SkipWithError("not drawn as asked");
}
// The step page as the player draws it: the tree built from the run-state lines, then the
// result tree, drawn by libxslt (0) or directly (1), libxml2 allocating from its block cache.
void BM_StepFromLines(benchmark::State& state) {
  xml::UseXmlBlockCache(true);
  SetRandomSource(std::make_unique<TSeededRandom>(1));
  auto doc = bench::MakePageTest(10);
  doc->Start(rmStep, -1);
  SetRandomSource(nullptr);
  const std::vector<std::string> lines = doc->Output.Lines();
  TTransformProcessor tp;
  tp.DrawRunPagesDirectly(state.range(0) != 0);
  for (auto _ : state) {
    if (!tp.LoadPageLines(lines)) {
      state.SkipWithError("the lines were not read as lines");
      break;
    }
    xmlSetProp(xmlDocGetRootElement(tp.PageDocument()), BAD_CAST "test-name", BAD_CAST "Bench");
    xml::TDocPtr tree = tp.TransformToTree(kParams);
    benchmark::DoNotOptimize(tree.get());
  }
  xml::UseXmlBlockCache(false);
}
void BM_XsltprocStep(benchmark::State& state) {
  Xsltproc(state, rmStep, 10);
}
void BM_TransformList1000(benchmark::State& state) {
  Ours(state, rmList, 1000);
}
void BM_XsltprocList1000(benchmark::State& state) {
  Xsltproc(state, rmList, 1000);
}

BENCHMARK(BM_TransformStep)->ArgName("cache")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepTree)->ArgName("direct")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepFromLines)->ArgName("direct")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XsltprocStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TransformList1000)->ArgName("cache")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XsltprocList1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Report10000)->Arg(0)->Arg(256)->Arg(1250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportFolded10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReport10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformStepAfterTest)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformStepFragmented)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbrel
