// Run pages drawn directly must be the stylesheet's: every page of the table of run states,
// under every parameter set, gives the same result tree, the same bytes from both HTML
// writers and the same page and targets from the host, drawn directly and through libxslt.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PageFixtures.h"
#include "host/PageRewrite.h"
#include "presentation/Transform.h"
#include "support/ResultTree.h"
#include "util/HtmlWrite.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

struct TDrawn {
  std::string Tree, Written, Html, Served;
  web::TPageTargets Targets;
  bool Direct;
};

TDrawn Draw(const std::string& doc, const std::vector<std::string>& params, bool direct,
            const char* testName) {
  TTransformProcessor tp;
  tp.DrawRunPagesDirectly(direct);
  tp.LoadPage(Utf16(doc));
  tp.SetUtf8Declaration();
  xmlSetProp(xmlDocGetRootElement(tp.PageDocument()), BAD_CAST "test-name", BAD_CAST testName);
  xml::TDocPtr tree = tp.TransformToTree(params);
  TDrawn d;
  d.Direct = tp.DrawnDirectly();
  d.Tree = support::DumpTree(tree.get());
  d.Written = tp.WriteResult(tree.get());
  d.Html = xml::HtmlDocumentText(tree.get());
  web::TServedPage page = web::PrepareTree(tree.get(), web::DefaultPrefixes(), 7);
  d.Served = page.Html;
  d.Targets = page.Targets;
  return d;
}

TEST(DirectRunPage, DrawsEveryRunPageAsTheStylesheet) {
  const std::vector<std::vector<std::string>> sets = ParameterSets();
  for (const TPage& page : Pages())
    for (const char* name : {"Тест", "", "  два\tслова "})
      for (size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(std::string(page.Name) + ", test name \"" + name + "\", parameter set " +
                     std::to_string(s));
        const TDrawn direct = Draw(page.Doc, sets[s], true, name);
        const TDrawn xslt = Draw(page.Doc, sets[s], false, name);
        EXPECT_EQ(direct.Direct, page.Direct);
        EXPECT_FALSE(xslt.Direct);
        EXPECT_EQ(direct.Tree, xslt.Tree);
        EXPECT_EQ(direct.Written, xslt.Written);
        EXPECT_EQ(direct.Html, xslt.Html);
        EXPECT_EQ(direct.Served, xslt.Served);
        EXPECT_EQ(direct.Targets.Commands, xslt.Targets.Commands);
        EXPECT_EQ(direct.Targets.Links, xslt.Targets.Links);
        EXPECT_EQ(direct.Targets.Answers, xslt.Targets.Answers);
        EXPECT_EQ(direct.Targets.Resources, xslt.Targets.Resources);
      }
}

// Parameters the stylesheet does not take as its own are left to it.
TEST(DirectRunPage, LeavesAGlobalVariableOfTheStylesheetToIt) {
  const std::string step = Pages().front().Doc;
  for (const char* p : {"css=x", "first-input=1", "cmd=http://elsewhere"}) {
    TTransformProcessor tp;
    tp.LoadPage(Utf16(step));
    try {
      tp.Transform({p});
    } catch (const std::runtime_error&) {
      // what the stylesheet makes of it is its own affair
    }
    EXPECT_FALSE(tp.DrawnDirectly()) << p;
  }
}

}  // namespace
