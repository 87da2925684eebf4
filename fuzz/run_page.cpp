// Run pages drawn directly: whenever the drawer takes a run-state document (any lines, read as
// the player reads them), the page must be the one libxslt draws with the view stylesheet:
// the same result tree, the same bytes from both HTML writers, the same page and targets
// from the web host.
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "host/PageRewrite.h"
#include "presentation/Transform.h"
#include "support/ResultTree.h"
#include "util/HtmlWrite.h"
#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {

// Every set names each parameter a run page reads, as a value passed stays in force.
const std::vector<std::vector<std::string>> kSets = {
    {"skipbtn=1", "run-section-name=1", "run-question-info=1", "run-section-info=1",
     "run-rating-info=1", "run-time-left=1", "decimal-separator=."},
    {"skipbtn=0", "run-section-name=0", "run-question-info=0", "run-section-info=0",
     "run-rating-info=0", "run-time-left=0", "decimal-separator=,"},
    {"skipbtn= 1", "run-section-name=1.0", "run-question-info=x", "run-section-info=1",
     "run-rating-info=0", "run-time-left=1", "decimal-separator="},
};

struct TDrawn {
  std::string Tree, Written, Html, Served;
  web::TPageTargets Targets;
};

TTransformProcessor& Processor(bool direct) {
  static TTransformProcessor* processors[2] = {nullptr, nullptr};
  TTransformProcessor*& tp = processors[direct];
  if (!tp) {
    tp = new TTransformProcessor();
    tp->DrawRunPagesDirectly(direct);
  }
  return *tp;
}

// The test's name the shell sets on the root: a plain one, none, one with blanks to collapse.
const char* const kNames[] = {"Тест", "", " два\t слова "};

bool Load(TTransformProcessor& tp, const std::vector<std::string>& lines, const std::string& text,
          const char* name) {
  if (!tp.LoadPageLines(lines)) {
    try {
      tp.LoadPageUtf8(text);
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  tp.SetUtf8Declaration();
  xmlNodePtr root = xmlDocGetRootElement(tp.PageDocument());
  if (!root) return false;
  xmlSetProp(root, BAD_CAST "test-name", BAD_CAST name);
  return true;
}

TDrawn Written(TTransformProcessor& tp, xml::TDocPtr tree) {
  TDrawn d;
  d.Tree = support::DumpTree(tree.get());
  d.Written = tp.WriteResult(tree.get());
  d.Html = xml::HtmlDocumentText(tree.get());
  web::TServedPage page = web::PrepareTree(tree.get(), web::DefaultPrefixes(), 3);
  d.Served = std::move(page.Html);
  d.Targets = std::move(page.Targets);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = fuzz::RunStateLines(input);
  std::string text;
  for (const std::string& l : lines)
    (text += l) += "\r\n";
  const std::vector<std::string>& params = kSets[size % kSets.size()];
  const char* name = kNames[lines.size() % std::size(kNames)];

  TTransformProcessor& direct = Processor(true);
  if (!Load(direct, lines, text, name)) return 0;
  xml::TDocPtr tree;
  try {
    tree = direct.TransformToTree(params);
  } catch (const std::runtime_error&) {
    fuzz::Check(!direct.DrawnDirectly(), "a page drawn directly failed");
    return 0;
  }
  if (!direct.DrawnDirectly()) return 0;
  const TDrawn ours = Written(direct, std::move(tree));

  TTransformProcessor& xslt = Processor(false);
  fuzz::Check(Load(xslt, lines, text, name), "a page read once and not again");
  try {
    tree = xslt.TransformToTree(params);
  } catch (const std::runtime_error&) {
    fuzz::Broken("a page drawn directly that the stylesheet fails on");
  }
  const TDrawn theirs = Written(xslt, std::move(tree));
  fuzz::Check(ours.Tree == theirs.Tree, "a result tree other than the stylesheet's");
  fuzz::Check(ours.Written == theirs.Written, "other bytes from the transformation's writer");
  fuzz::Check(ours.Html == theirs.Html, "other bytes from the HTML writer");
  fuzz::Check(ours.Served == theirs.Served, "another page served");
  fuzz::Check(ours.Targets == theirs.Targets, "other targets offered");
  return 0;
}
