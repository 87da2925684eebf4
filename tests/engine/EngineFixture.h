#pragma once
// A small question kind for engine tests and a fixture that builds tests from it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/TestDoc.h"
#include "questions/Question.h"
#include "util/Clock.h"
#include "util/Random.h"
#include "util/TextTools.h"

namespace nimbrel::testing {

// Every answer is a blank taking the points earned as a decimal text; the question is
// complete when every blank is filled. Registered under a kind code no real kind uses.
class TFakeQuest : public TQuestion {
 public:
  static constexpr int32_t kKind = 90;
  static std::unique_ptr<TQuestion> Create() { return std::make_unique<TFakeQuest>(); }
  static std::unique_ptr<TAnswer> CreateAnswer() { return std::make_unique<TAnswer>(); }

  bool GetInputAttributes(TAttributePairs&) override { return false; }
  bool GetInputContent(TLineList&) override { return false; }
  std::string GetTypeName() const override { return "fake"; }
  int32_t GetKindCode() const override { return kKind; }
  TAnswerClass GetAnswerClass() const override { return &CreateAnswer; }
  int32_t CalcMaxRating() override {
    int32_t sum = 0;
    for (int32_t i = 0; i < Answers.Count(); ++i)
      sum += Answers.Item(i).Rating;
    return sum;
  }
  void CalcRating(int32_t& rating, bool& complete) override {
    rating = 0;
    complete = true;
    for (int32_t i = 0; i < Answers.Count(); ++i) {
      const std::string& input = Answers.Item(i).Input;
      if (input.empty()) complete = false;
      rating += TryStrToInt(input).value_or(0);
    }
  }
  void CheckRight(bool& right, bool& complete) override {
    int32_t rating = 0;
    CalcRating(rating, complete);
    right = rating == CalcMaxRating();
  }
};

inline void RegisterFakeKind() {
  static const bool registered =
      (QuestionManager().RegisterKind(&TFakeQuest::Create, TFakeQuest::kKind), true);
  (void)registered;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeKind();
    SetRandomSource(std::make_unique<TSeededRandom>(7));
    SetClockForTests([] { return EncodeDateTime({2024, 2, 3, 9, 5, 7}); });
  }
  void TearDown() override {
    SetRandomSource(nullptr);
    SetClockForTests({});
  }

  // A question with one blank worth maxRating points.
  TQuestion* AddQ(int32_t maxRating = 1, int32_t position = -1) {
    TQuestion* q = doc.AddQuestion(TFakeQuest::kKind, position);
    q->NewAnswer().Rating = maxRating;
    return q;
  }
  void AddQs(int32_t n, int32_t maxRating = 1) {
    for (int32_t i = 0; i < n; ++i)
      AddQ(maxRating);
  }
  // A section drawing allout in list order.
  TSection* AddSec(const std::vector<int32_t>& allout, int32_t position = -1) {
    TSection* s = doc.AddSection(position);
    for (int32_t i : allout)
      s->Allout.Add(i);
    s->AlloutRandom = false;
    return s;
  }
  static void Fill(TIntegerList& list, const std::vector<int32_t>& values) {
    for (int32_t v : values)
      list.Add(v);
  }

  // Gives the question at index the points and submits the page.
  void AnswerQ(int32_t index, int32_t points) {
    doc.BufferAnswer(std::to_string(index), "0", std::to_string(points));
    doc.Answer();
  }
  // The question-out elements of the current document as "number:id".
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    const std::string head = "<question-out number=\"";
    for (const std::string& line : doc.Output.Lines()) {
      if (line.rfind(head, 0) != 0) continue;
      const size_t numberEnd = line.find('"', head.size());
      const size_t idStart = line.find("id=\"", numberEnd) + 4;
      out.push_back(line.substr(head.size(), numberEnd - head.size()) + ":" +
                    line.substr(idStart, line.find('"', idStart) - idStart));
    }
    return out;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : doc.Output.Lines())
      if (l == line) return true;
    return false;
  }
  // The lines of the first element named name, tags included.
  std::vector<std::string> Element(const std::string& name) const {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : doc.Output.Lines()) {
      if (!in && (l == "<" + name + ">" || l.rfind("<" + name + " ", 0) == 0)) in = true;
      if (in) out.push_back(l);
      if (in && l == "</" + name + ">") break;
    }
    return out;
  }
  // The lines from the first occurrence of first up to the next occurrence of last.
  std::vector<std::string> Between(const std::string& first, const std::string& last) const {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : doc.Output.Lines()) {
      if (l == first) in = true;
      if (in) out.push_back(l);
      if (in && l == last) break;
    }
    return out;
  }
  bool StoppedWith(const std::string& reason) const {
    return !doc.Running && doc.StopReason == reason && Has("<" + reason + "/>");
  }

  TTestDoc doc;
};

}  // namespace nimbrel::testing
