// Writes every page as an HTML file with its pictures beside it, for a look in a
// browser (tests/presentation/render_pages.sh). Disabled in normal runs; the
// script runs it with NIMBREL_RENDER_DIR set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PageFixtures.h"
#include "RenderFiles.h"
#include "presentation/Transform.h"
#include "presentation/ViewerBridge.h"
#include "resources/BuiltinResources.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

namespace fs = std::filesystem;
using render::WriteFile;

// Pictures as the viewer bridge serves them; every package picture is a marker.
void WritePage(const fs::path& dir, const std::string& name, const std::string& html) {
  // Both callbacks return constants, so the pages need no loaded package and no running clock. The
  // 899 matches the value drawn for the gallery's timer picture below.
  TViewerBridge bridge(
      [](const std::string&) { return std::string(resources::Get("YMARKER_GIF")); },
      [] { return 899; });
  // The lambda holds the bridge by reference, which works because the call uses it before
  // returning. A page that fails to parse ends only that call, and the test goes on to the next
  // page.
  render::WritePage(dir, name, html,
                    [&](const std::string& source) { return bridge.ImageRequest(source); });
}

// Loads the joined lines as UTF-16, transforms them with the "name=value" switches in `params` and
// returns the HTML.
std::string RunStateHtml(const Lines& doc, const std::vector<std::string>& params) {
  TTransformProcessor tp;
  tp.LoadPage(Utf16(Text(doc)));
  tp.SetUtf8Declaration();
  // Must come after LoadPage, which supplies the root element, and before Transform, so that the
  // stylesheet sees the attribute.
  xmlSetProp(xmlDocGetRootElement(tp.PageDocument()), BAD_CAST "test-name",
             BAD_CAST "Основы алгебры");
  tp.Transform(params);
  return tp.WriteHtml();
}

// Checks nothing about how the pages look; it fails only on a missing directory variable or HTML
// that can't be parsed. Each page gets its own processor, so no document carries over to the next.
TEST(RenderPages, DISABLED_WriteAll) {
  const char* out = std::getenv("NIMBREL_RENDER_DIR");
  ASSERT_NE(out, nullptr) << "set NIMBREL_RENDER_DIR";
  fs::path dir(out);

  {
    TTransformProcessor tp;
    tp.NewPage();
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "register");
    // From here the document owns the node and frees it.
    xmlDocSetRootElement(tp.PageDocument(), root);
    xmlNewTextChild(root, nullptr, BAD_CAST "first-name", BAD_CAST "Иван");
    xmlNewTextChild(root, nullptr, BAD_CAST "last-name", BAD_CAST "Петров");
    xmlNewTextChild(root, nullptr, BAD_CAST "patronymic", BAD_CAST "");
    // xmlNewTextChild takes raw text, so the angle brackets stay characters and don't become an
    // element.
    xmlNewTextChild(root, nullptr, BAD_CAST "additional-info", BAD_CAST "группа 5 <б>");
    tp.ApplyStylesheet();
    WritePage(dir, "1_register", tp.WriteHtml());
  }
  {
    TTransformProcessor tp;
    tp.NewPage();
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "test-head");
    xmlDocSetRootElement(tp.PageDocument(), root);
    xmlSetProp(root, BAD_CAST "test-name", BAD_CAST "Основы алгебры");
    tp.ApplyStylesheet();
    WritePage(dir, "2_title", tp.WriteHtml());
  }
  const std::vector<std::string> all = {"skipbtn=1", "run-section-name=1", "run-section-info=1"};
  TestSummary timed;
  timed.limit = 5400;
  timed.sections = 2;
  timed.mark = "хорошо";
  {
    // The options' third numbers run 1, 0 while the fourth run 1, 2, so index and position differ
    // here.
    Lines q = CustomQuestion(
        3, 0, "Сколько будет <b>2 + 2</b>? <img src=\"pic1.gif\"/>",
        {{Input("single", 0, 1, 1), "четыре"}, {Input("single", 0, 0, 2), "<i>пять</i>"}});
    WritePage(dir, "3_run_step",
              RunStateHtml(RunState("step", timed,
                                    SectionOut(1, "Арифметика", SectionSummary(2, 0, 2, 0), q)),
                           all));
  }
  {
    Lines page{"<message-out>", "Первая часть пройдена. <b>Продолжим?</b>", "</message-out>"};
    WritePage(dir, "4_run_message", RunStateHtml(RunState("stepmsg", timed, page), all));
  }
  {
    Lines qs = CustomQuestion(1, 0, "Отметьте чётные числа",
                              {{Input("check", 0, 0, 1), "2"},
                               {Input("check", 0, 1, 2), "3"},
                               {Input("check", 0, 2, 3), "4"}});
    Add(qs, CustomQuestion(2, 1, "Корень из 81:", {{Input("number", 1, 0, 1), ""}}));
    // Two fields of one question sit inside running text: both carry question index 2, with field
    // indexes 0 and 1.
    Add(qs, FreeQuestion(3, 2,
                         "Столица Франции — " + Input("text", 2, 0, 1) + ", Италии — " +
                             DropDown(2, 1, 2, {"Рим", "Милан"}) + "."));
    Lines sections = SectionOut(1, "Разное", SectionSummary(3, 0, 3, 0), qs);
    WritePage(dir, "5_run_list", RunStateHtml(RunState("list", timed, sections), all));
  }
  WritePage(dir, "6_stop_timeout",
            RunStateHtml(RunState("step", timed, Stop("time-out")),
                         {"save-result-required=1", "report-view-allow=1", "end-section-info=1"}));
  // Counterpart of the page before: a default summary instead of the timed one, and both switches
  // set to 0.
  WritePage(dir, "7_stop_end",
            RunStateHtml(RunState("step", TestSummary{}, Stop("test-end")),
                         {"save-result-required=0", "report-view-allow=0"}));
  {
    std::vector<Answer> choice;
    // Only n = 2 gets "1" twice, making the second option both the given and the right answer.
    for (int n = 1; n <= 4; ++n)
      choice.push_back({Output("single", 0, n - 1, n, n == 2 ? "1" : "", n == 2 ? "1" : "0"),
                        "вариант " + std::to_string(n)});
    Lines s1 = CustomQuestion(1, 0, "Выберите второй вариант", choice, 100);
    // Covers a mixed answer: 2 is chosen and right, 3 is right but not chosen, 4 is chosen but
    // wrong.
    Add(s1, CustomQuestion(2, 1, "Отметьте простые числа",
                           {{Output("check", 1, 0, 1, "1", "1"), "2"},
                            {Output("check", 1, 1, 2, "", "1"), "3"},
                            {Output("check", 1, 2, 3, "1", "0"), "4"}},
                           50));
    // The question number starts again at 1 in the new section, while the index goes on to 2 and
    // must match the one in Output. The answer 8 lies outside the range 9..9.
    Lines s2 =
        CustomQuestion(1, 2, "Корень из 81:", {{Output("number", 2, 0, 1, "8", "9..9"), ""}}, 0);
    Lines sections = SectionOut(1, "Арифметика", SectionSummary(2, 2, 3, 2, "4"), s1);
    Add(sections, SectionOut(2, "Алгебра", SectionSummary(1, 1, 1, 0, "2"), s2));
    TTransformProcessor tp;
    tp.LoadPage(Text(Results("time-out", timed, sections)));
    tp.Transform({"save-result-required=1", "rep-question-info=1", "rep-section-info=1",
                  "rep-rating-info=1", "rep-time-info=1"});
    WritePage(dir, "8_report", tp.WriteHtml());
  }
  // The pictures on their own, enlarged.
  std::string gallery = "<html><body bgcolor=\"#758DB0\" style=\"image-rendering: pixelated\">";
  for (const std::string& n : resources::Names()) {
    // The length test must come first: for a three-letter name, size() - 4 would wrap round and
    // substr would throw.
    if (n.size() < 4 || n.substr(n.size() - 4) != "_GIF") continue;
    WriteFile(dir / "gallery" / (n + ".gif"), resources::Get(n));
    gallery +=
        "<div style=\"display:inline-block;margin:6px\"><img src=\"gallery/" + n +
        ".gif\" style=\"zoom:" + (n == "STARTBTN_GIF" || n == "SAVERESULTBTN_GIF" ? "1" : "4") +
        "\"><br>" + n + "</div>";
  }
  // The timer is drawn, not stored as a resource, so the loop can't supply it. Its file name can't
  // clash, since the others end in "_GIF.gif".
  WriteFile(dir / "gallery" / "timer.gif", DrawTimerImage(899));
  gallery +=
      "<div style=\"display:inline-block;margin:6px\"><img src=\"gallery/timer.gif\" "
      "style=\"zoom:4\"><br>timer</div></body></html>";
  // Bypasses WritePage because the sources already point to files relative to `dir`.
  WriteFile(dir / "9_gallery.html", gallery);
}

}  // namespace
