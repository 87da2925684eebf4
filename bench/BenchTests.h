#pragma once
// The generated test the engine and transform benchmarks share: n single-choice questions of
// three options (the first right) in sections of 50, with a time limit of an hour. The page
// benchmarks give the question and option texts markup and pictures; the engine's do not.
#include <functional>
#include <memory>
#include <string>

#include "engine/TestDoc.h"
#include "util/Random.h"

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

// The page benchmarks' test: question texts with markup and a picture, options with markup.
inline std::unique_ptr<TTestDoc> MakePageTest(int n) {
  return MakeTest(
      n,
      [](int i) {
        return "<p>Question <b>" + std::to_string(i) + "</b> <img src=\"q" + std::to_string(i) +
               ".gif\"/></p>";
      },
      [](int a) { return "Option <i>" + std::to_string(a) + "</i>"; });
}

// The run-state document of MakePageTest(QUESTIONS) started in MODE, as the shell hands it to
// the transformer: declared UTF-8, with the test's name on the root.
inline std::string PageDocument(int mode, int questions) {
  SetRandomSource(std::make_unique<TSeededRandom>(1));
  auto doc = MakePageTest(questions);
  doc->Start(mode, -1);
  SetRandomSource(nullptr);
  std::string text = doc->Output.Text();
  text = text.substr(text.find('\n') + 1);
  const std::string root = "<test-out ";
  text.insert(text.find(root) + root.size(), "test-name=\"Bench\" ");
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + text;
}

}  // namespace nimbrel::bench
