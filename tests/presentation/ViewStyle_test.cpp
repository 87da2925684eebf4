// The built-in stylesheet is written for speed; the reference beside this test is the plain
// form it came from. Every page of a table of run states, under several parameter sets,
// must come out byte for byte as the reference draws it. A change meant to alter the pages
// goes into both stylesheets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PageFixtures.h"
#include "presentation/Transform.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

std::string Reference() {
  std::ifstream in(NIMBREL_SOURCE_DIR "/tests/presentation/view_style_reference.xsl",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Html(TTransformProcessor& tp, const std::string& doc,
                 const std::vector<std::string>& params) {
  tp.LoadPage(Utf16(doc));
  tp.SetUtf8Declaration();
  xmlSetProp(xmlDocGetRootElement(tp.PageDocument()), BAD_CAST "test-name", BAD_CAST "Тест");
  tp.Transform(params);
  return tp.WriteHtml();
}

struct TPage {
  const char* Name;
  std::string Doc;
};

std::vector<TPage> Pages() {
  TestSummary timed;
  timed.limit = 45;  // under a minute left: the warning class
  timed.sections = 2;
  timed.mark = "хорошо";
  TestSummary plain;
  const Lines single = CustomQuestion(
      3, 0, "Сколько будет <b>2 + 2</b>? <img src=\"p.gif\" onclick=\"x()\"/>",
      {{Input("single", 0, 1, 1), "четыре"}, {Input("single", 0, 0, 2), "<i>пять</i>"}});
  // Choices without text of their own, with only a picture, laid out vertically.
  const Lines bare = CustomQuestion(1, 4, "Выберите",
                                    {{Input("check", 4, 0, 1), ""},
                                     {Input("check", 4, 1, 2), "<img src=\"a.gif\" alt=\"\"/>"},
                                     {Input("check", 4, 2, 3), "  "}},
                                    0, "vertical");
  // Every kind of field in a box, an unknown kind, an item without a field.
  Lines fields = CustomQuestion(2, 5, "Поля",
                                {{Input("text", 5, 0, 1), "слово"},
                                 {Input("number", 5, 1, 2), ""},
                                 {DropDown(5, 2, 3, {"да", " нет ", "a &amp; b"}), "выбор"},
                                 {Input("other", 5, 3, 4), "иное"},
                                 {"<note/>", "без поля"}});
  Lines list = single;
  Add(list, bare);
  Add(list, fields);
  Add(list, FreeQuestion(4, 6,
                         "Столица Франции — " + Input("text", 6, 0, 1) + ", Италии — " +
                             DropDown(6, 1, 2, {"Рим", "Милан"}) + " и " +
                             Input("number", 6, 2, 3) + "."));
  std::vector<TPage> pages = {
      {"step", Text(RunState("step", timed,
                             SectionOut(1, "Арифметика", SectionSummary(2, 0, 2, 0), single)))},
      {"step without a section name",
       Text(RunState("step", plain, SectionOut(1, "", SectionSummary(1, 0, 1, 0), bare)))},
      {"list",
       Text(RunState("list", timed, SectionOut(1, "Разное", SectionSummary(4, 0, 4, 0), list)))},
      {"message",
       Text(RunState("stepmsg", timed, {"<message-out>", "Дальше? <b>Да</b>", "</message-out>"}))},
      {"time out", Text(RunState("step", timed, Stop("time-out")))},
      {"test end", Text(RunState("step", plain, Stop("test-end")))},
  };
  return pages;
}

TEST(ViewStyle, DrawsEveryPageAsTheReference) {
  const std::vector<std::string>& names = kSwitches;
  std::vector<std::vector<std::string>> sets = {{}, {}, {}, {"decimal-separator=,"}};
  for (size_t i = 0; i < names.size(); ++i) {
    sets[1].push_back(names[i] + "=1");
    sets[2].push_back(names[i] + "=0");
    sets[3].push_back(names[i] + (i % 2 ? "=1" : "=0"));
  }
  for (const TPage& page : Pages())
    for (size_t s = 0; s < sets.size(); ++s) {
      // Fresh processors: a parameter passed once stays in force.
      TTransformProcessor ours;
      TTransformProcessor reference(Reference());
      const std::string expected = Html(reference, page.Doc, sets[s]);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(Html(ours, page.Doc, sets[s]), expected) << page.Name << ", parameter set " << s;
    }
}

}  // namespace
