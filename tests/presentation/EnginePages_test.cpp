// Pages made from documents that the engine itself writes: a run page, the stop
// page and the report of one run.
#include <gtest/gtest.h>

#include "PageFixtures.h"
#include "engine/TestDoc.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"
#include "util/Clock.h"
#include "util/Random.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

class EnginePages : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRandomSource(std::make_unique<TSeededRandom>(3));
    SetClockForTests([] { return EncodeDateTime({2024, 2, 3, 9, 5, 7}); });
    doc.Name = "Engine";
    for (int i = 0; i < 2; ++i) {
      TQuestion* q = doc.AddQuestion(0, -1);  // single choice
      q->Content.AddText("Question <b>" + std::to_string(i) + "</b> <img src=\"q.gif\"/>");
      for (int a = 0; a < 3; ++a) {
        TAnswer& answer = q->NewAnswer();
        answer.Text = "Option " + std::to_string(a);
        answer.Rating = a == 1 ? 1 : 0;
      }
    }
    TSection* s = doc.AddSection(-1);
    s->Name = "Part & whole";
    s->Allout.Add(0);
    s->Allout.Add(1);
    s->AlloutRandom = false;
    doc.TimeLimit = 600;
  }
  void TearDown() override {
    SetRandomSource(nullptr);
    SetClockForTests({});
  }

  // The run-state document as the shell loads it: UTF-16 with its byte-order
  // mark, declared anew as UTF-8, with the test's name on the root.
  Html Show(const std::vector<std::string>& params) {
    tp.LoadPage(Utf16(doc.Output.Text()));
    tp.SetUtf8Declaration();
    xmlSetProp(xmlDocGetRootElement(tp.PageDocument()), BAD_CAST "test-name", BAD_CAST "Engine");
    tp.Transform(params);
    return Html(tp.WriteHtml());
  }

  TTestDoc doc;
  TTransformProcessor tp;
};

TEST_F(EnginePages, RunStopAndReport) {
  doc.Start(rmStep, -1);
  {
    Html h = Show({"run-section-name=1", "skipbtn=1"});
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.Count("//input[@type='radio']"), 3);
    std::string name = h.Str("(//input[@type='radio'])[1]/@name");
    ASSERT_EQ(name.rfind("ANSW/", 0), 0u);
    int index = std::stoi(name.substr(5));
    EXPECT_EQ(h.Count("//input[@type='radio'][@name='" + name + "']"), 3);
    EXPECT_EQ(h.Norm("//div[@class='nb-section']"), "Секция №1: \"Part & whole\"");
    EXPECT_EQ(h.Str("//form//img/@src"), std::string(TestResourcePrefix) + "/q.gif");
    EXPECT_EQ(h.Count("//img[@id='timer']"), 1);
    EXPECT_EQ(h.Count("//input[@name='CMD/SKIP']"), 1);

    // Answer this one right, through the value the page offers for option 1.
    std::string value;
    for (int i = 1; i <= 3; ++i) {
      std::string text =
          h.Norm("(//input[@type='radio'])[" + std::to_string(i) + "]/following-sibling::span[1]");
      if (text == "Option 1")
        value = h.Str("(//input[@type='radio'])[" + std::to_string(i) + "]/@value");
    }
    ASSERT_FALSE(value.empty());
    doc.BufferAnswer(std::to_string(index), value, "1");
    doc.Answer();
  }
  {
    Html h = Show({});
    std::string name = h.Str("(//input[@type='radio'])[1]/@name");
    doc.BufferAnswer(name.substr(5), "0", "1");
    doc.Answer();
  }
  ASSERT_FALSE(doc.Running);
  {
    Html h = Show({"end-rating-info=1", "report-view-allow=1"});
    EXPECT_EQ(h.Norm("//h1[@id='nb-caption']"), "Тест завершен");
    EXPECT_EQ(h.Count("//form[@action='" + std::string(CommandPrefix) + "/lastreport']"), 1);
    EXPECT_NE(h.Norm("/html/body").find("Набрано баллов:1 из 2"), std::string::npos)
        << h.Norm("/html/body");
  }

  // The report, wrapped as the results document.
  doc.ShowRightAnswers = true;  // as the shell builds every report
  doc.BuildReport();
  std::string text = doc.Output.Text();
  text = text.substr(text.find('\n') + 1);
  auto replace = [&](const std::string& from, const std::string& to) {
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("<test-out mode=\"report\">", "<test-results>");
  replace("</test-out>", "</test-results>");
  tp.LoadPage("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + text);
  tp.Transform();
  Html h(tp.WriteHtml());
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.All("//h3[starts-with(., 'Вопрос')]").size(), 2u);
  EXPECT_EQ(h.Count("//img[@src='gmarker_gif']"), 1);
  EXPECT_EQ(h.Count("//img[@src='rmarker_gif']"), 1);
  EXPECT_EQ(h.Count("//img[@src='select_gif']"), 2);
  auto right = h.All("//div[starts-with(normalize-space(.), 'Правильный ответ:')]");
  auto given = h.All("//div[starts-with(normalize-space(.), 'Дан ответ:')]");
  ASSERT_EQ(right.size(), 2u);
  ASSERT_EQ(given.size(), 2u);
  // Options keep their order (no random order was asked for): b is right.
  EXPECT_EQ(right[0], "Правильный ответ: b");
  EXPECT_EQ(right[1], "Правильный ответ: b");
  EXPECT_EQ((given[0] == "Дан ответ: b") + (given[1] == "Дан ответ: b"), 1);
}

}  // namespace
