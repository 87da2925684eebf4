#pragma once
// The generated test the engine and transform benchmarks share: n single-choice questions of
// three options (the first right) in sections of 50, with a time limit of an hour. The page
// benchmarks give the question and option texts markup and pictures; the engine's do not.
#include <functional>
#include <memory>
#include <string>

#include "engine/TestDoc.h"

namespace nimbrel::bench {

inline std::unique_ptr<TTestDoc> MakeTest(int n,
                                          const std::function<std::string(int)>& questionText,
                                          const std::function<std::string(int)>& optionText) {
  auto doc = std::make_unique<TTestDoc>();
  doc->Name = "Bench";
  for (int i = 0; i < n; ++i) {
    TQuestion* q = doc->AddQuestion(0, -1);
    q->Content.AddText(questionText(i));
    for (int a = 0; a < 3; ++a) {
      TAnswer& answer = q->NewAnswer();
      answer.Text = optionText(a);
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

}  // namespace nimbrel::bench
