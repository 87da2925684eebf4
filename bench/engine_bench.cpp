// One answer in the mode "step" and the first page of the mode "list".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/Random.h"
#include "engine/TestDoc.h"

namespace nimbrel {
namespace {

// n single-choice questions of three options (one right) in sections of 50.
std::unique_ptr<TTestDoc> MakeTest(int n) {
  auto doc = std::make_unique<TTestDoc>();
  doc->Name = "Bench";
  for (int i = 0; i < n; ++i) {
    TQuestion* q = doc->AddQuestion(0, -1);
    q->Content.AddText("<p>Question <b>" + std::to_string(i) + "</b></p>");
    for (int a = 0; a < 3; ++a) {
      TAnswer& answer = q->NewAnswer();
      answer.Text = "Option " + std::to_string(a);
      answer.Rating = a == 0 ? 1 : 0;
    }
  }
  for (int i = 0; i < n; i += 50) {
    TSection* s = doc->AddSection(-1);
    s->Name = "Section " + std::to_string(i / 50 + 1);
    for (int j = i; j < n && j < i + 50; ++j)
      s->Allout.Add(j);
  }
  doc->TimeLimit = 3600;
  return doc;
}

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
    auto* manager = static_cast<TStepOutManager*>(doc->OutManager.get());
    TSection* section = doc->Sections.Items(manager->SectionIndex);
    const TQuestion* q = section->Selected.Item(manager->QuestionIndex);
    doc->BufferAnswer(std::to_string(q->Index), "0", "1");
    doc->Answer();
    benchmark::DoNotOptimize(doc->Output.Text());
  }
  SetRandomSource(nullptr);
}
BENCHMARK(BM_StepAnswer)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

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
