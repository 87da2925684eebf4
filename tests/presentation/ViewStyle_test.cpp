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

TEST(ViewStyle, DrawsEveryPageAsTheReference) {
  const std::vector<std::vector<std::string>> sets = ParameterSets();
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
