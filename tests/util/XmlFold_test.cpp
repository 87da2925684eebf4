#include "util/XmlFold.h"

#include <gtest/gtest.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "util/XmlPtr.h"

using namespace nimbrel;
using namespace nimbrel::xml;

namespace {

struct TMemory {
  std::string Text;
  size_t At = 0;
  size_t Piece = 7;  // small reads: elements end across them
  static int Read(void* context, char* buffer, int length) {
    auto& m = *static_cast<TMemory*>(context);
    const size_t n = std::min({m.Piece, static_cast<size_t>(length), m.Text.size() - m.At});
    memcpy(buffer, m.Text.data() + m.At, n);
    m.At += n;
    return static_cast<int>(n);
  }
};

constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// As the results file is written: the document declares its encoding.
std::string Written(xmlDocPtr doc) {
  xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = xmlStrdup(BAD_CAST "utf-8");
  std::string out;
  auto write = [](void* context, const char* data, int length) {
    static_cast<std::string*>(context)->append(data, static_cast<size_t>(length));
    return length;
  };
  xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(write, nullptr, &out, nullptr);
  xmlNodeDumpOutput(buf, doc, xmlDocGetRootElement(doc), 0, 0, nullptr);
  xmlOutputBufferClose(buf);
  return out;
}

std::vector<std::string> Sources(xmlDocPtr doc) {
  std::vector<std::string> out;
  TXPathContextPtr ctx(xmlXPathNewContext(doc));
  TXPathObjectPtr res(xmlXPathEvalExpression(BAD_CAST "//@src", ctx.get()));
  if (res && res->nodesetval)
    for (int i = 0; i < res->nodesetval->nodeNr; ++i)
      out.push_back(Take(xmlNodeGetContent(res->nodesetval->nodeTab[i])));
  return out;
}

}  // namespace

// A document read with its parts folded writes the same text as the document read whole,
// and each fold opens into the element the whole reading made.
TEST(XmlFold, FoldedDocumentWritesAsTheWholeOne) {
  const std::string q =
      "<q n=\"1\" src=\"a&amp;b.gif\" t=\"\xD0\xBA&#10;\">\n<t>x &lt; y &#13; \xD0\xBA</t><i "
      "src=\"p.gif\"/>"
      "<![CDATA[raw <b>]]><!-- c --><e/>\n</q>";
  const std::string cases[] = {
      // Parts between blanks, beside others of the same name elsewhere.
      "<r><a/><s id=\"1\">\n" + q + "\n" + q + "\n<other><q>deep</q></other>" + q +
          "</s>\n<q>top</q><s/><s>" + q + "</s></r>",
      // Namespaces declared above the parts and in them.
      "<r xmlns:p=\"urn:p\"><s>" + q +
          "<q p:x=\"1\" xmlns:z=\"urn:z\"><p:y/><z:w xmlns=\"urn:d\"><v/></z:w></q></s></r>",
      // Text straight after a part, and nothing after the last.
      "<r><s>" + q + "tail" + q + "</s></r>",
      "<r><s><q/><q/>" + q + "</s></r>",
  };
  for (const std::string& text : cases) {
    TDocPtr whole(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", kOptions));
    ASSERT_TRUE(whole) << text;
    for (size_t piece : {size_t{7}, size_t{64}, size_t{4096}}) {
      TMemory in{text, 0, piece};
      std::vector<TFoldedSource> sources;
      TDocPtr folded(ReadFolded(&TMemory::Read, &in, "UTF-8", kOptions, "s", "q", &sources));
      ASSERT_TRUE(folded) << text;
      EXPECT_EQ(Written(folded.get()), Written(whole.get())) << text;
      // The sources of the folds, in document order with the fold they are in.
      std::vector<std::string> all = Sources(whole.get());
      std::vector<TFoldedSource> expected;
      // Every fold opened in its place: the document is the whole one again.
      size_t folds = 0;
      xmlNodePtr root = xmlDocGetRootElement(folded.get());
      for (xmlNodePtr s = root->children; s; s = s->next)
        for (xmlNodePtr n = s->children; n;) {
          xmlNodePtr next = n->next;
          if (IsFolded(n)) {
            xmlNodePtr element = Unfold(n, s);
            ASSERT_TRUE(element) << text;
            TDocPtr alone(xmlNewDoc(BAD_CAST "1.0"));
            xmlDocSetRootElement(alone.get(), xmlDocCopyNode(element, alone.get(), 1));
            for (const std::string& v : Sources(alone.get()))
              expected.push_back({folds, v});
            xmlAddPrevSibling(n, element);
            xmlUnlinkNode(n);
            xmlFreeNode(n);
            ++folds;
          }
          n = next;
        }
      EXPECT_GT(folds, 0u) << text;
      ASSERT_EQ(sources.size(), expected.size()) << text;
      for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i].Fold, expected[i].Fold) << text;
        EXPECT_EQ(sources[i].Value, expected[i].Value) << text;
      }
      EXPECT_EQ(Written(folded.get()), Written(whole.get())) << text;
      EXPECT_EQ(Sources(folded.get()), all) << text;
    }
  }
}

// The folds of one parent opened in one parse are the elements each opens into alone, and a
// list holding anything but folds opens into nothing.
TEST(XmlFold, FoldsOfOneParentOpenTogetherAsEachAlone) {
  const std::string q = "<q n=\"1\"><t>x &lt; y</t><![CDATA[raw]]><!-- c --></q>";
  const std::string text = "<r xmlns:p=\"urn:p\"><s>" + q + "\n<q p:x=\"2\"><p:y/></q>tail" + q +
                           "<q/></s><s>" + q + "</s></r>";
  TMemory in{text};
  TDocPtr folded(ReadFolded(&TMemory::Read, &in, "UTF-8", kOptions, "s", "q"));
  ASSERT_TRUE(folded);
  auto markup = [&](xmlNodePtr element) {
    xml::TBufferPtr buf(xmlBufferCreate());
    xmlNodeDump(buf.get(), folded.get(), element, 0, 0);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf.get())));
  };
  size_t opened = 0;
  for (xmlNodePtr s = xmlDocGetRootElement(folded.get())->children; s; s = s->next) {
    std::vector<const xmlNode*> folds;
    for (xmlNodePtr n = s->children; n; n = n->next)
      if (IsFolded(n)) folds.push_back(n);
    std::vector<xmlNodePtr> together = UnfoldAll(folds, s);
    ASSERT_EQ(together.size(), folds.size());
    for (size_t i = 0; i < folds.size(); ++i) {
      xmlNodePtr alone = Unfold(folds[i], s);
      ASSERT_TRUE(alone);
      EXPECT_EQ(together[i]->parent, nullptr);
      EXPECT_EQ(together[i]->next, nullptr);
      EXPECT_EQ(markup(together[i]), markup(alone));
      xmlFreeNode(alone);
      xmlFreeNode(together[i]);
      ++opened;
    }
    std::vector<const xmlNode*> mixed = folds;
    mixed.push_back(s);
    EXPECT_TRUE(UnfoldAll(mixed, s).empty());
  }
  EXPECT_EQ(opened, 5u);
}
