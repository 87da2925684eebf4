#include "results/internal/HtmlReadBack.h"

#include <gtest/gtest.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <string>

#include "util/HtmlWrite.h"
#include "util/XmlPtr.h"

namespace nimbrel {
namespace {

// A page as the transformation leaves it: an HTML document whose type is text written
// unescaped, then the html element (here from well-formed markup).
xml::TDocPtr Page(const std::string& html) {
  xml::TDocPtr doc(xmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                 XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR));
  if (!doc) return doc;
  doc->type = XML_HTML_DOCUMENT_NODE;
  xmlNode* type = xmlNewDocText(doc.get(), BAD_CAST "<!DOCTYPE html>\n");
  type->name = xmlStringTextNoenc;
  xmlAddPrevSibling(xmlDocGetRootElement(doc.get()), type);
  return doc;
}

std::string Wrap(const std::string& body) {
  return "<html lang=\"ru\"><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=utf-8\"/><title>T</title><style>a{color:red}</style></head><body>" +
         body + "</body></html>";
}

TEST(HtmlReadBack, APageIsWorkedOnAsItIsOnlyWhenItReadsBackTheSame) {
  // Refused pages are written and parsed again; some of those the parser changes.
  enum TExpect { kAsItIs, kChanged, kRefused };
  struct Case {
    std::string Body;
    TExpect Expect;
  };
  const Case cases[] = {
      {"<main><h1>Вопрос &amp; ответ</h1><p>a <b>b</b> <i>c</i></p><input type=\"radio\" "
       "checked=\"checked\" name=\"x\"/><label for=\"x\" title='say \"hi\"'>x</label></main>",
       kAsItIs},
      {"<div><img src=\"a.gif\">inside</img><br/>after</div>", kAsItIs},
      {"<table><tr><td>1</td><td> </td></tr></table><ul><li>a</li><li>b</li></ul>", kAsItIs},
      // The parser closes the paragraph at the block, and makes an empty one at its end.
      {"<p>a<div>b</div></p>", kChanged},
      {"<p><p>nested</p></p>", kChanged},
      // It lower-cases names.
      {"<B>bold</B>", kChanged},
      {"<span onClick=\"x\">a</span>", kChanged},
      // It cuts long names.
      {"<span " + std::string(120, 'a') + "=\"x\">a</span>", kChanged},
      // It reads a style up to the first end tag.
      {"<style>a::after{content:\"&lt;/b>\"}</style>", kChanged},
      // Not sure how the parser reads these: refused, whatever it does.
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><a href=\"#x\">x</a></svg>", kRefused},
      {"<p>line&#13;break</p>", kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    xml::TDocPtr tree = Page(Wrap(c.Body));
    ASSERT_TRUE(tree);
    xml::TDocPtr copy(xmlCopyDoc(tree.get(), 1));
    const std::string readBack =
        xml::LibXmlHtmlDocumentText(xml::TDocPtr(WriteAndReadBack(copy.get())).get());
    EXPECT_EQ(MakeReadBackTree(tree.get()), c.Expect == kAsItIs);
    if (c.Expect == kAsItIs) {
      EXPECT_EQ(xml::LibXmlHtmlDocumentText(tree.get()), readBack);
    } else if (c.Expect == kChanged) {
      EXPECT_NE(xml::LibXmlHtmlDocumentText(copy.get()), readBack);
    }
  }
}

TEST(HtmlReadBack, UrlsHoldWhatTheirEscapingLeavesOfThem) {
  xml::TDocPtr tree =
      Page(Wrap("<img src=\"nbtest/a b.gif\"/><img src=\" ж.gif\"/><a href=\"#q1\">q</a>"));
  ASSERT_TRUE(MakeReadBackTree(tree.get()));
  xmlNode* body = xmlDocGetRootElement(tree.get())->children->next;
  xmlNode* first = body->children;
  EXPECT_EQ(xml::Take(xmlGetProp(first, BAD_CAST "src")), "nbtest/a%20b.gif");
  EXPECT_EQ(xml::Take(xmlGetProp(first->next, BAD_CAST "src")), "%D0%B6.gif");
  EXPECT_EQ(xml::Take(xmlGetProp(first->next->next, BAD_CAST "href")), "#q1");
}

}  // namespace
}  // namespace nimbrel
