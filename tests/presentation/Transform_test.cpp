// The page transformer: page documents, image sources, parameters that stay in
// force between pages, and its failures.
#include "presentation/Transform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libxml/xpath.h>

#include "PageFixtures.h"
#include "presentation/Prefixes.h"
#include "util/TextTools.h"

using namespace nimbrel;
using namespace fixtures;

namespace {

// A std::string copy of the prefix, so the expectations below can append file names to it with +.
const std::string kTest(TestResourcePrefix);

// Evaluates an XPath expression against the whole document and returns the result as text, so a
// count comes back as "3" and string() of a missing node as "". A missing attribute and an empty
// one therefore look the same here. The text is copied into a std::string before the three libxml2
// allocations are released.
std::string Attr(xmlDocPtr doc, const char* expr) {
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST expr, ctx);
  xmlChar* v = xmlXPathCastToString(r);
  std::string s = reinterpret_cast<const char*>(v);
  xmlFree(v);
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  return s;
}

// A run-state page in "step" mode with one section and one question that has a single-choice
// input. Callers turn the lines into XML with Text, and into UTF-16 with Utf16 where the encoding
// matters.
Lines StepPage() {
  Lines q = CustomQuestion(1, 0, "Q", {{Input("single", 0, 0, 1), "A"}});
  return RunState("step", TestSummary{}, SectionOut(1, "", SectionSummary(1, 0, 1, 0), q));
}

// A finished-test report whose summary carries the given mark. The tests look for the caption
// beside the mark, not for the mark itself, because the caption comes and goes with the rep-mark
// parameter.
Lines Report(const std::string& mark) {
  TestSummary s;
  s.mark = mark;
  Lines q = CustomQuestion(1, 0, "Q", {{Output("single", 0, 0, 1, "1", "1"), "A"}}, 100);
  return Results("test-end", s, SectionOut(1, "", SectionSummary(1, 1, 1, 1), q));
}

// Writing before anything was transformed gives an empty string and does not throw. NewPage then
// makes a document that has its version and encoding but no root element, so code that asks for
// the root must expect null.
TEST(TransformProcessor, NewPageIsAnEmptyUtf8Document) {
  TTransformProcessor tp;
  EXPECT_EQ(tp.WriteHtml(), "");  // nothing transformed yet
  tp.NewPage();
  xmlDocPtr doc = tp.PageDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xmlDocGetRootElement(doc), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->version), "1.0");
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->encoding), "utf-8");
}

// The encoding field first reads as the loaded text declared it, and SetUtf8Declaration changes it
// to utf-8. The order matters to whoever saves the page, since libxml2 serialises in the encoding
// the document names.
TEST(TransformProcessor, LoadsUtf16RunStateKeepingWhiteSpace) {
  TTransformProcessor tp;
  tp.LoadPage(Utf16(Text(StepPage())));
  EXPECT_STREQ(reinterpret_cast<const char*>(tp.PageDocument()->encoding), "utf-16");
  tp.SetUtf8Declaration();
  EXPECT_STREQ(reinterpret_cast<const char*>(tp.PageDocument()->encoding), "utf-8");
  // The value keeps its line breaks.
  EXPECT_EQ(Attr(tp.PageDocument(), "string(/test-out/summary/questions/count)"), "\n5\n");
  // xmlDocDumpMemory allocates the buffer and hands it to the caller, so it is copied with its
  // explicit length and then released with xmlFree.
  xmlChar* text = nullptr;
  int len = 0;
  xmlDocDumpMemory(tp.PageDocument(), &text, &len);
  std::string saved(reinterpret_cast<const char*>(text), len);
  xmlFree(text);
  // rfind with start position 0 can match only at the very beginning, which makes this a test for
  // a prefix.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u)
      << saved.substr(0, 60);
}

// A failed load must leave the processor on the page it had: the document pointer is the same
// before and after the exception. Callers can thus go on showing the old page.
TEST(TransformProcessor, BadXmlFailsAndKeepsThePage) {
  TTransformProcessor tp;
  tp.LoadPage("<test-head test-name=\"x\"/>");
  xmlDocPtr before = tp.PageDocument();
  EXPECT_THAT([&] { tp.LoadPage("<test-out><unclosed></test-out>"); },
              ::testing::ThrowsMessage<std::runtime_error>("Cannot Parse XML"));
  EXPECT_EQ(tp.PageDocument(), before);
  // No external entity or DTD is ever fetched.
  EXPECT_NO_THROW(
      tp.LoadPage("<!DOCTYPE r SYSTEM \"http://example.invalid/x.dtd\"><r src=\"a.gif\"/>"));
}

// A results file comes from outside; entity references would be expanded at every use
// while the page is made, so a few kilobytes could become gigabytes.
TEST(TransformProcessor, DocumentsDeclaringEntitiesAreRefused) {
  // The first case would expand to only 2000 characters, and the second declares an entity it
  // never uses. Both are refused, so the declaration itself decides, not the size or the use.
  // Parameter entities, which work only inside a DTD, element declarations, the predefined
  // entities and character references still load.
  const std::string big(1000, 'x');
  struct Case {
    std::string text;
    bool loads;
  } cases[] = {
      {"<!DOCTYPE test-results [<!ENTITY e \"" + big + "\">]><test-results>&e;&e;</test-results>",
       false},
      {"<!DOCTYPE test-results [<!ENTITY e \"x\">]><test-results/>", false},
      {"<!DOCTYPE test-results [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
       "<test-results>&e;</test-results>",
       false},
      {"<!DOCTYPE test-results [<!ELEMENT test-results ANY>]><test-results>&amp;</test-results>",
       true},
      {"<!DOCTYPE test-results [<!ENTITY % p \"x\">]><test-results/>", true},
      {"<test-results>&lt;&#65;</test-results>", true},
  };
  // Each case starts from a fresh processor holding a known page, so the pointer tells whether the
  // page was replaced. The check for a different pointer relies on the old document still being
  // allocated while the new one is parsed; if it were freed first, its address could be reused.
  for (const Case& c : cases) {
    TTransformProcessor tp;
    tp.LoadPage("<kept/>");
    xmlDocPtr before = tp.PageDocument();
    if (c.loads) {
      EXPECT_NO_THROW(tp.LoadPage(c.text)) << c.text.substr(0, 60);
      EXPECT_NE(tp.PageDocument(), before);
    } else {
      EXPECT_THAT([&] { tp.LoadPage(c.text); },
                  ::testing::ThrowsMessage<std::runtime_error>("Cannot Parse XML"))
          << "loaded: " << c.text.substr(0, 60);
      EXPECT_EQ(tp.PageDocument(), before);
    }
  }
}

// The new value is the prefix, a slash and the old value, for any element with a src attribute,
// not just img. The value "&amp;q&lt;.gif" is "&q<.gif" once parsed and must come through as that
// plain text, neither cut at the ampersand nor escaped twice. The img without a source gains none,
// so the count stays at 3.
TEST(TransformProcessor, RewritesEverySourceOnce) {
  TTransformProcessor tp;
  tp.LoadPage(
      "<test-out><x><img src=\"a.gif\"/><p><img src=\"b/c.gif\"/></p>"
      "<other src=\"&amp;q&lt;.gif\"/><img alt=\"none\"/></x></test-out>");
  TTransformProcessor::RewriteImageSources(xmlDocGetRootElement(tp.PageDocument()),
                                           TestResourcePrefix);
  xmlDocPtr doc = tp.PageDocument();
  EXPECT_EQ(Attr(doc, "string((//img)[1]/@src)"), kTest + "/a.gif");
  EXPECT_EQ(Attr(doc, "string((//img)[2]/@src)"), kTest + "/b/c.gif");
  EXPECT_EQ(Attr(doc, "string(//other/@src)"), kTest + "/&q<.gif");
  EXPECT_EQ(Attr(doc, "count(//@src)"), "3");
  // Each run prefixes again, which is why it runs once per page document.
  TTransformProcessor::RewriteImageSources(xmlDocGetRootElement(doc), "P");
  EXPECT_EQ(Attr(doc, "string((//img)[1]/@src)"), "P/" + kTest + "/a.gif");
}

TEST(TransformProcessor, PageWithoutSourcesIsUnchanged) {
  TTransformProcessor tp;
  // Spelled exactly as xmlDocDumpMemory writes it, with no encoding in the declaration because the
  // document names none, and with a line break after the root. That lets the whole output be
  // compared with the input.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<test-out mode=\"step\"><a b=\"c\">d</a></test-out>\n";
  tp.LoadPage(text);
  TTransformProcessor::RewriteImageSources(xmlDocGetRootElement(tp.PageDocument()),
                                           TestResourcePrefix);
  xmlChar* out = nullptr;
  int len = 0;
  xmlDocDumpMemory(tp.PageDocument(), &out, &len);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), len), text);
  xmlFree(out);
}

// Parameters passed with a run page decide the report transformed without any;
// before any was passed the stylesheet's defaults hold.
TEST(TransformProcessor, ParametersStayInForceBetweenPages) {
  // One processor serves the whole test, since what is checked is the state it carries from one
  // page to the next.
  TTransformProcessor tp;
  // Default: rep-mark 1, the summary part shows the mark.
  tp.LoadPage(Text(Report("отлично")));
  tp.Transform();
  EXPECT_NE(tp.WriteHtml().find("Оценка:"), std::string::npos);

  tp.LoadPage(Utf16(Text(StepPage())));
  // The report parameters have no bearing on this run page; they are passed here so that the next
  // report, transformed without any, can show that they were kept. Only run-question-info is
  // visible at once, by hiding the count of passed questions.
  tp.Transform({"rep-mark=0", "rep-question-info=1", "run-question-info=0"});
  EXPECT_EQ(tp.WriteHtml().find("пройдено вопросов"), std::string::npos);

  tp.LoadPage(Text(Report("отлично")));
  tp.Transform();
  // The missing mark row alone could also come from an empty page. The row for passed questions,
  // switched on by rep-question-info=1, shows that the report was drawn and that more than one
  // parameter was kept.
  Html h(tp.WriteHtml());
  EXPECT_EQ(h.Count("//th[normalize-space(.)='Оценка:']"), 0);
  EXPECT_EQ(h.Count("//th[normalize-space(.)='Пройдено вопросов:']"), 1);
  EXPECT_EQ(tp.Parameters().at("rep-mark"), "0");

  // Passing the name again replaces the value.
  tp.LoadPage(Text(Report("отлично")));
  // Only rep-mark is named here. This call also sets up the next step: the list passed with the
  // step page is no longer what is in force.
  tp.Transform({"rep-mark=1"});
  EXPECT_NE(tp.WriteHtml().find("Оценка:"), std::string::npos);

  // Settings passed before the last ones are read again, not taken as in force already.
  tp.LoadPage(Text(Report("отлично")));
  // This list equals the one given with the step page, but rep-mark=1 came in between, so having
  // seen the list before is no reason to skip it. The second call repeats the list directly and
  // transforms the same loaded page again; the mark must stay hidden.
  tp.Transform({"rep-mark=0", "rep-question-info=1", "run-question-info=0"});
  tp.Transform({"rep-mark=0", "rep-question-info=1", "run-question-info=0"});
  EXPECT_EQ(tp.WriteHtml().find("Оценка:"), std::string::npos);
  EXPECT_EQ(tp.Parameters().at("rep-mark"), "0");
}

// Values are string parameters: quotes or XPath text in a value stay text.
TEST(TransformProcessor, ParameterValuesAreNeverXPath) {
  // The values "1 or 1" and "1=1" would be true if evaluated as XPath and would switch the
  // question count on; as strings they are not "1". The entries with a bad name, a prefixed name,
  // no name or no equals sign must neither throw nor change the page. The processor is shared, so
  // each entry also runs on top of what the earlier ones left.
  TTransformProcessor tp;
  for (const char* entry :
       {"run-question-info=1 or 1", "run-question-info='\"", "run-question-info=1=1", "bad name=1",
        "p:q=1", "=1", "run-question-info"}) {
    tp.LoadPage(Utf16(Text(StepPage())));
    ASSERT_NO_THROW(tp.Transform({entry})) << entry;
    EXPECT_EQ(tp.WriteHtml().find("пройдено вопросов"), std::string::npos) << entry;
  }
  // An entry whose name holds a space is not even remembered, so it cannot reach later pages.
  EXPECT_EQ(tp.Parameters().count("bad name"), 0u);
  tp.LoadPage(Utf16(Text(StepPage())));
  // The counter-check: a plain "1" does bring the text up, which gives the absences above their
  // meaning. It also shows that the odd entries did not block the parameter for later calls.
  tp.Transform({"run-question-info=1"});
  EXPECT_NE(tp.WriteHtml().find("пройдено вопросов"), std::string::npos);
}

// A small stylesheet given to the constructor draws one root element and ends the transformation
// with a terminating xsl:message on the other. The exception must leave the last good result in
// place, so the second WriteHtml returns the text of the first page.
TEST(TransformProcessor, FailureKeepsThePreviousHtml) {
  const std::string xsl =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"html\" encoding=\"utf-8\"/>"
      "<xsl:template match=\"/ok\"><p>fine</p></xsl:template>"
      "<xsl:template match=\"/bad\"><xsl:message terminate=\"yes\">no</xsl:message></xsl:template>"
      "</xsl:stylesheet>";
  TTransformProcessor tp(xsl);
  tp.LoadPage("<ok/>");
  tp.ApplyStylesheet();
  EXPECT_EQ(tp.WriteHtml(), "<p>fine</p>\n");
  tp.LoadPage("<bad/>");
  EXPECT_THAT([&] { tp.ApplyStylesheet(); },
              ::testing::ThrowsMessage<std::runtime_error>("Cannot Apply XSL stylesheet"));
  EXPECT_EQ(tp.WriteHtml(), "<p>fine</p>\n");
}

// The first text is not well-formed XML, while the second is good XML but no stylesheet, so two
// different stages of compiling fail. Either way the error appears when a page is transformed: the
// constructor, PrepareInBackground and LoadPage do not report it.
TEST(TransformProcessor, StylesheetThatDoesNotParseFailsEveryPage) {
  for (bool early : {false, true})
    for (const char* xsl : {"<xsl:stylesheet", "<not-a-stylesheet/>"}) {
      SCOPED_TRACE(early ? "compiled in the background" : "compiled on the first page");
      TTransformProcessor tp(xsl);
      if (early) tp.PrepareInBackground();
      tp.LoadPage("<ok/>");
      // The second round shows that the failure is remembered: a later page must fail with the
      // same message and not run without a stylesheet.
      for (int i = 0; i < 2; ++i) {
        EXPECT_THAT([&] { tp.Transform({"a=1"}); },
                    ::testing::ThrowsMessage<std::runtime_error>("Cannot Apply XSL stylesheet"));
      }
      EXPECT_EQ(tp.WriteHtml(), "");
    }
}

// Even a document without a root element gives a whole page skeleton with the built-in stylesheet.
// node() also counts text and comments, so zero means that body holds not so much as white space.
TEST(TransformProcessor, BuiltInStylesheetIsRegistered) {
  TTransformProcessor tp;
  tp.NewPage();
  tp.ApplyStylesheet();
  Html h(tp.WriteHtml());
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.Count("/html/body"), 1);
  EXPECT_EQ(h.Count("/html/body/node()"), 0);
}

// The stylesheet compiled on a thread of its own gives the pages the one compiled on the
// first page gives; a transformer that never shows a page waits for it as it goes.
TEST(TransformProcessor, StylesheetCompiledInTheBackgroundGivesTheSamePages) {
  // Two processors draw the same report, one compiling on demand and one ahead of time.
  // PrepareInBackground is called twice on purpose: a repeated call must neither fail nor alter
  // the result.
  TTransformProcessor onFirstPage, early;
  early.PrepareInBackground();
  early.PrepareInBackground();
  for (TTransformProcessor* tp : {&onFirstPage, &early}) {
    tp->LoadPage(Text(Report("отлично")));
    tp->Transform({"rep-mark=1"});
  }
  EXPECT_NE(early.WriteHtml().find("Оценка:"), std::string::npos);
  EXPECT_EQ(early.WriteHtml(), onFirstPage.WriteHtml());
  // There is nothing to assert here. The check is that the destructor, which may run while the
  // compilation is still going on, returns without a crash or a hang.
  TTransformProcessor neverShown;
  neverShown.PrepareInBackground();
}

}  // namespace

// The shell hands run-state documents over as the UTF-8 text they are; the pages must be
// those of the same text handed over in UTF-16.
TEST(TransformTest, Utf8TextGivesTheSamePageAsItsUtf16Form) {
  // Builds UTF-16 by hand: the bytes FF FE mark little-endian order, and each unit follows with
  // its low byte first.
  auto utf16 = [](const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (char32_t c : ToCodePoints(utf8)) {
      auto put = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
      };
      // Code points above U+FFFF need a surrogate pair. For U+1F600 the remainder is 0xF600; its
      // upper bits give 0xD800 + 0x3D = 0xD83D and its lower ten bits 0xDC00 + 0x200 = 0xDE00.
      if (c >= 0x10000) {
        put(0xD800 + ((c - 0x10000) >> 10));
        put(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        put(c);
      }
    }
    return out;
  };
  // Both documents are set to utf-8 before they are saved; otherwise the encoding named in the
  // output could differ although the content is equal. The call changes the processor's page, not
  // a copy.
  auto dump = [](TTransformProcessor& tp) {
    tp.SetUtf8Declaration();
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(tp.PageDocument(), &mem, &size);
    std::string s(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    return s;
  };
  // Gathers what the two ways of loading could treat differently: letters outside ASCII, a
  // character beyond U+FFFF, an escaped ampersand, markup, a CDATA section, and both CR LF and a
  // lone CR, which an XML parser turns into LF.
  Lines q = CustomQuestion(1, 0, "Вопрос «ёж» &amp; 😀 <b>x</b>\r\nстрока\rдве",
                           {{Input("single", 0, 0, 1), "Ответ \t <![CDATA[<a>]]>"}});
  for (const Lines& page :
       {RunState("step", TestSummary{}, SectionOut(1, "Раздел", SectionSummary(1, 0, 1, 0), q)),
        Report("отлично")}) {
    const std::string text = Text(page);
    TTransformProcessor viaUtf16, asIs;
    viaUtf16.LoadPage(utf16(text));
    asIs.LoadPageUtf8(text);
    EXPECT_EQ(dump(asIs), dump(viaUtf16));
    // Two dumps could also agree if both wrote Cyrillic as numeric references. Finding the letter
    // itself shows that the text was saved as real UTF-8.
    EXPECT_NE(dump(asIs).find("л"), std::string::npos);
    viaUtf16.Transform({"skipbtn=1"});
    asIs.Transform({"skipbtn=1"});
    EXPECT_EQ(asIs.WriteHtml(), viaUtf16.WriteHtml());
  }
  TTransformProcessor tp;
  // The declaration in front says UTF-16 although the text is handed over as UTF-8, so
  // LoadPageUtf8 must go by the call and not by the declaration. The byte FF occurs nowhere in
  // valid UTF-8, so the load has to fail and not replace the byte silently.
  EXPECT_THROW(tp.LoadPageUtf8(std::string(kUtf16Declaration) + "<test-out>\xFF</test-out>"),
               std::runtime_error);
}
