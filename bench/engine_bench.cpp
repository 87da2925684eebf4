// One answer in the mode "step" and the first page of the mode "list".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchTests.h"
#include "engine/TestDoc.h"
#include "util/Random.h"

namespace nimbrel {
namespace {

std::unique_ptr<TTestDoc> MakeTest(int n) {
  return bench::MakeTest(
      n, [](int i) { return "<p>Question <b>" + std::to_string(i) + "</b></p>"; },
      [](int a) { return "Option " + std::to_string(a); });
}

// Times one answer together with reading the output it leaves. A run that has ended is started
// again outside the timing, and the fixed seed makes the random draws repeat between executions.
void BM_StepAnswer(benchmark::State& state) {
  SetRandomSource(std::make_unique<TSeededRandom>(1));
  auto doc = MakeTest(static_cast<int>(state.range(0)));
  doc->Start(rmStep, -1);
  for (auto _ : state) {
    if (!doc->Running) {
      state.PauseTiming();
      doc->Start(rmStep, -1);
      state.ResumeTiming();
    }
    // The cast holds because both Start calls use rmStep. The manager's two indices lead to the
    // current question, whose first option is then chosen.
    auto* manager = static_cast<TStepOutManager*>(doc->OutManager.get());
    TSection* section = doc->Sections.Items(manager->SectionIndex);
    const TQuestion* q = section->Selected.Item(manager->QuestionIndex);
    doc->BufferAnswer(std::to_string(q->Index), "0", "1");
    doc->Answer();
    benchmark::DoNotOptimize(doc->Output.Text());
  }
  SetRandomSource(nullptr);
}
// The argument is the number of questions: 50000 makes 1000 sections of 50, so the figures show
// how an answer's cost grows with the test.
BENCHMARK(BM_StepAnswer)->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Each pass times a whole Start and the reading of its output; building the test stays outside the
// loop.
void BM_ListFirstPage(benchmark::State& state) {
  SetRandomSource(std::make_unique<TSeededRandom>(1));
  auto doc = MakeTest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    doc->Start(rmList, -1);
    benchmark::DoNotOptimize(doc->Output.Text());
  }
  SetRandomSource(nullptr);
}
BENCHMARK(BM_ListFirstPage)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel
