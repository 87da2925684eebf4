/*
 * Holds a one-pass HTML writer to the exact output of libxml2's own serializer. Trees are built by
 * hand through TPage, parsed from markup or drawn at random, and ExpectSameAsLibXml compares the
 * texts byte for byte. The last test covers the other side: documents the one-pass writer must
 * decline, for which HtmlDocumentText still has to give libxml2's text. Another test compares the
 * element and attribute lookups with libxml2's tables.
 */
#include "util/HtmlWrite.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <random>
#include <string>
#include <vector>

#include "util/XmlPtr.h"

namespace nimbrel {
namespace {

using xml::LibXmlHtmlDocumentText;

// An HTML document as a transformation builds it: its type as text written unescaped, then
// html with a head that declares UTF-8 and a body.
struct TPage {
  // Head and Body point into this document, so they are valid only as long as it is.
  xml::TDocPtr Doc{htmlNewDocNoDtD(nullptr, nullptr)};
  xmlNode* Head = nullptr;
  xmlNode* Body = nullptr;

  explicit TPage(const char* charset = "text/html; charset=utf-8") {
    xmlNode* type = xmlNewDocText(Doc.get(), BAD_CAST "<!DOCTYPE html>\n");
    // libxml2 recognises unescaped text by the address of this name, not by its letters, so the
    // constant itself must be assigned. With the usual name the document type would be written
    // with its angle brackets escaped.
    type->name = xmlStringTextNoenc;
    xmlAddChild(reinterpret_cast<xmlNode*>(Doc.get()), type);
    xmlNode* html = xmlNewDocNode(Doc.get(), nullptr, BAD_CAST "html", nullptr);
    xmlAddChild(reinterpret_cast<xmlNode*>(Doc.get()), html);
    Head = xmlNewChild(html, nullptr, BAD_CAST "head", nullptr);
    xmlNode* meta = xmlNewChild(Head, nullptr, BAD_CAST "meta", nullptr);
    xmlNewProp(meta, BAD_CAST "http-equiv", BAD_CAST "Content-Type");
    if (charset) xmlNewProp(meta, BAD_CAST "content", BAD_CAST charset);
    Body = xmlNewChild(html, nullptr, BAD_CAST "body", nullptr);
  }
};

xmlNode* Add(xmlNode* parent, const char* name) {
  return xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
}

// The text is taken literally, so "&amp;" stays five characters and is escaped again on writing.
// xmlAddChild merges a text into a text node of the same kind just before it and frees the new
// one, so the node passed in must not be used afterwards.
void AddText(xmlNode* parent, const std::string& text) {
  xmlAddChild(parent, xmlNewDocText(parent->doc, BAD_CAST text.c_str()));
}

void ExpectSameAsLibXml(xmlDoc* doc, const std::string& what) {
  std::optional<std::string> fast = xml::HtmlDocumentTextInOnePass(doc);
  // An empty result means the one-pass writer declined the document, and the comparisons below
  // would then say nothing about it. ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(fast) << what;
  EXPECT_EQ(*fast, LibXmlHtmlDocumentText(doc)) << what;
  EXPECT_EQ(xml::HtmlDocumentText(doc), LibXmlHtmlDocumentText(doc)) << what;
}

TEST(HtmlWrite, EscapesValuesAndTextsAsLibXml) {
  // Attribute values and texts the escaping, URL escaping and quoting rules tell apart.
  const std::string values[] = {
      "",
      "plain",
      "  lead and trail  ",
      " ",
      "\t\n\r",
      "a<b>c&d",
      "say \"hi\"",
      "it's",
      "both \" and '",
      "&amp; &lt;",
      "&{script}",
      "&{unclosed",
      "<!-- include -->",
      "<!-- unclosed",
      "<!-->",
      "ctrl\x01\x08\x0b\x0c\x1f\x7f end",
      "\xD0\x92\xD0\xBE\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81 \xC3\xA9",
      "\xFF\xFE broken UTF-8",
      "a b%20c?x=1&y=2#frag",
      "data:image/gif;base64,R0lGODdh+/9=",
      "javascript:alert('x')",
      "!~*'()-_.@/:=?;#%&,+[]{}|\\^`$",
  };
  // Elements and attributes are crossed, in both cases of letters, because the treatment of a
  // value may depend on the pair: name on a link need not be written like name on a div. Each page
  // holds 22 elements, one for each value, with eight attributes apiece.
  for (const char* element : {"a", "img", "form", "div", "A", "IMG"}) {
    TPage page;
    for (const std::string& v : values) {
      xmlNode* e = Add(page.Body, element);
      for (const char* attr : {"href", "src", "action", "name", "title", "HREF", "Name", "style"})
        xmlNewProp(e, BAD_CAST attr, BAD_CAST v.c_str());
      AddText(e, v);
    }
    ExpectSameAsLibXml(page.Doc.get(), element);
  }
}

TEST(HtmlWrite, WritesElementsAsLibXml) {
  TPage page;
  // Void elements (their children left out), elements whose end tag the writer drops when
  // they are empty, unknown and upper-case names, boolean attributes, raw text.
  for (const char* name :
       {"br",   "img",  "input",  "hr",       "meta",  "link",   "p",        "li",
        "td",   "tr",   "option", "dt",       "dd",    "tbody",  "colgroup", "html",
        "body", "head", "div",    "span",     "main",  "header", "article",  "x-custom",
        "BR",   "P",    "Td",     "textarea", "title", "pre"}) {
    xmlNode* empty = Add(page.Body, name);
    xmlNewProp(empty, BAD_CAST "checked", BAD_CAST "checked");
    // A null value gives an attribute without a child node, while the empty string below gives one
    // with an empty text node. The writer has to tell the two apart as libxml2 does.
    xmlNewProp(empty, BAD_CAST "defer", nullptr);
    xmlNewProp(empty, BAD_CAST "SELECTED", BAD_CAST "");
    xmlNewProp(empty, BAD_CAST "class", BAD_CAST "c");
    // The same name again with content, since an end tag dropped for an empty element may be
    // needed for a full one.
    xmlNode* full = Add(page.Body, name);
    AddText(full, "a < b");
    Add(full, "b");
  }
  for (const char* raw : {"script", "style", "SCRIPT", "Style"}) {
    xmlNode* e = Add(page.Head, raw);
    AddText(e, "if (a < b && c > d) { x = \"</p>\"; }");
    // Merged into the text before it, so the element ends up with one text node. Its ampersand,
    // like the signs above, has to come out as libxml2 writes it in script and style, whatever the
    // case of the name.
    AddText(e, " & more");
  }
  xmlNode* noenc = xmlNewDocText(page.Doc.get(), BAD_CAST "<b>as it is</b> & ");
  noenc->name = xmlStringTextNoenc;
  xmlAddChild(page.Body, noenc);
  xmlAddChild(page.Body, xmlNewDocComment(page.Doc.get(), BAD_CAST " a <comment> & "));
  xmlAddChild(page.Body, xmlNewDocComment(page.Doc.get(), BAD_CAST ""));
  ExpectSameAsLibXml(page.Doc.get(), "elements");
}

TEST(HtmlWrite, DeepPagesAreWritten) {
  TPage page;
  xmlNode* at = page.Body;
  // At this depth a writer that used a stack frame for each level could run out of stack. Even
  // steps add a span and odd ones a div, so the innermost element is a div.
  for (int i = 0; i < 20000; ++i)
    at = Add(at, i % 2 ? "div" : "span");
  AddText(at, "deep");
  ExpectSameAsLibXml(page.Doc.get(), "deep");
}

TEST(HtmlWrite, LargePagesAreWrittenWhole) {
  // Several megabytes, some of them in one text and one attribute.
  TPage page;
  const std::string line(1000, 'x');
  for (int i = 0; i < 3000; ++i)
    AddText(Add(page.Body, "p"), line + "&" + std::to_string(i));
  xmlNode* big = Add(page.Body, "img");
  xmlNewProp(big, BAD_CAST "src", BAD_CAST std::string(1500000, 'a').c_str());
  // Each character grows to the four of "&lt;", so 2.5 million of them become 10 million bytes
  // from a single text node.
  AddText(Add(page.Body, "pre"), std::string(2500000, '<'));
  ExpectSameAsLibXml(page.Doc.get(), "large");
}

TEST(HtmlWrite, ParsedPagesWithTheirDocumentTypeAsLibXml) {
  // A page that does not read back as the transformation built it is parsed again.
  const std::string head =
      "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "<title>t</title></head><body><P>a<div>b</div><B>c</B><td>d<br><img src=\"é x.gif\">"
      "<input checked type=checkbox></body></html>";
  // Here the document type is a node made by the parser, not a text. The identifier that holds a
  // double quote must be written in single quotes. For the empty string the parser supplies a
  // default type, as HTML_PARSE_NODEFDTD is not among the options.
  for (const std::string type :
       {"<!DOCTYPE html>\n", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", "<!DOCTYPE html SYSTEM 'a\"b'>", ""}) {
    const std::string html = type + "<html lang=\"ru\">" + head;
    xml::TDocPtr doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    ASSERT_TRUE(doc);
    ExpectSameAsLibXml(doc.get(), type);
  }
}

// Pages of random trees over the names, attributes and characters above.
TEST(HtmlWrite, RandomPagesAsLibXml) {
  const std::vector<std::string> names = {"div", "p",     "a",      "img",   "br",    "td",
                                          "li",  "b",     "script", "style", "input", "option",
                                          "A",   "Style", "q-x",    "html",  "body",  "span"};
  const std::vector<std::string> attrs = {"href",  "src",   "action",   "name", "title",
                                          "class", "value", "checked",  "id",   "SRC",
                                          "alt",   "NAME",  "disabled", "for"};
  const std::vector<std::string> pieces = {
      "a",        "Z",        "9",    " ",    "\t", "\n",    "\r",    "<",    ">",
      "&",        "\"",       "'",    "{",    "}",  "!",     "-",     "--",   "%",
      "#",        "\x01",     "\x1f", "\x7f", "/",  ":",     "?",     "=",    "+",
      ",",        ";",        "@",    "~",    "(",  ")",     "*",     "[",    "\\",
      "\xC3\xA9", "\xD0\xB6", "<!--", "-->",  "&{", "&amp;", "&#65;", "</p>", "</script>"};
  // The fixed seed lets a failing round be repeated. All rounds share one generator, so a draw
  // added or removed anywhere changes the pages that follow.
  std::mt19937 random(20261230);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // Joins none to seven pieces, so empty values occur as well, and neighbouring pieces can form
  // longer marks such as "<!--".
  auto text = [&]() {
    std::string s;
    for (size_t n = pick(8); n > 0; --n)
      s += pieces[pick(pieces.size())];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    TPage page;
    // Every element made so far remains a possible parent, void elements and scripts included, so
    // content also lands where a parser would not put it.
    std::vector<xmlNode*> open = {page.Body};
    for (size_t n = 1 + pick(60); n > 0; --n) {
      xmlNode* parent = open[pick(open.size())];
      // Of six equal draws three add an element, two a text and one a comment.
      switch (pick(6)) {
        case 0:
        case 1:
        case 2: {
          xmlNode* e = Add(parent, names[pick(names.size())].c_str());
          // Up to three attributes. xmlSetProp replaces an attribute of the same name, so a
          // repeated draw leaves one, but "src" and "SRC" can stand side by side.
          for (size_t a = pick(4); a > 0; --a)
            xmlSetProp(e, BAD_CAST attrs[pick(attrs.size())].c_str(), BAD_CAST text().c_str());
          open.push_back(e);
          break;
        }
        case 3:
        case 4:
          AddText(parent, text());
          break;
        default:
          xmlAddChild(parent, xmlNewDocComment(page.Doc.get(), BAD_CAST text().c_str()));
      }
    }
    ExpectSameAsLibXml(page.Doc.get(), "round " + std::to_string(round));
    // A failed ASSERT in the helper does not end this test, so the loop stops here and reports one
    // bad round instead of hundreds.
    if (HasFailure()) break;
  }
}

// The remembered answers are libxml2's own, whatever the case of the name, for names asked
// again and for names beyond those it keeps.
TEST(HtmlWrite, NamesAreLookedUpAsInLibXmlTables) {
  std::vector<std::string> names = {"br",   "BR",  "Br",     "div",     "script",  "STYLE",
                                    "html", "x-y", "option", "checked", "CHECKED", "nowrap",
                                    "href", "",    "brx",    "b",       "selected"};
  // Together with the 17 names above this makes 1117 different ones. The second round asks for all
  // of them again, after the first has had its chance to fill whatever is remembered.
  for (int i = 0; i < 1100; ++i)
    names.push_back("made-up-" + std::to_string(i));
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) {
      const xmlChar* n = BAD_CAST name.c_str();
      // Compares addresses: the answer must be libxml2's own table entry, or null for a name its
      // table lacks.
      EXPECT_EQ(xml::HtmlElementInfo(n), htmlTagLookup(n)) << name << ", round " << round;
      EXPECT_EQ(xml::HtmlBooleanAttribute(n), htmlIsBooleanAttr(n) != 0)
          << name << ", round " << round;
    }
  }
}

TEST(HtmlWrite, OtherDocumentsAreLeftToLibXml) {
  struct Case {
    const char* What;
    void (*Change)(TPage&);
  };
  const Case cases[] = {
      {"no charset", [](TPage& p) { xmlUnsetProp(p.Head->children, BAD_CAST "content"); }},
      {"another charset",
       [](TPage& p) {
         xmlSetProp(p.Head->children, BAD_CAST "content", BAD_CAST "text/html; charset=koi8-r");
       }},
      {"a namespace",
       [](TPage& p) {
         xmlNs* ns = xmlNewNs(p.Body, BAD_CAST "urn:x", BAD_CAST "x");
         xmlNewChild(p.Body, ns, BAD_CAST "y", nullptr);
       }},
      {"CDATA",
       [](TPage& p) { xmlAddChild(p.Body, xmlNewCDataBlock(p.Doc.get(), BAD_CAST "<x>", 3)); }},
      {"an entity in a value",
       [](TPage& p) {
         xmlNode* a = Add(p.Body, "a");
         xmlAttr* href = xmlNewProp(a, BAD_CAST "href", BAD_CAST "x");
         // An attribute's value is a list of child nodes. This one becomes the text "x" followed
         // by an entity reference, which a writer that reads only text nodes would lose.
         xmlAddChild(reinterpret_cast<xmlNode*>(href),
                     xmlNewReference(p.Doc.get(), BAD_CAST "&lt;"));
       }},
      {"a processing instruction",
       [](TPage& p) { xmlAddChild(p.Body, xmlNewDocPI(p.Doc.get(), BAD_CAST "pi", nullptr)); }},
  };
  for (const Case& c : cases) {
    TPage page;
    // A letter outside ASCII and two characters that need escaping, so that a difference in
    // charset or escaping shows in the text.
    AddText(Add(page.Body, "p"), "é & <");
    c.Change(page);
    EXPECT_FALSE(xml::HtmlDocumentTextInOnePass(page.Doc.get())) << c.What;
    EXPECT_EQ(xml::HtmlDocumentText(page.Doc.get()), LibXmlHtmlDocumentText(page.Doc.get()))
        << c.What;
  }
}

}  // namespace
}  // namespace nimbrel
