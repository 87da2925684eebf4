/*
 * Checks that ReadLines builds from a list of lines the same tree libxml2 reads from those lines
 * joined into one text. Parsed makes the libxml2 side, and DescribeDoc turns either tree into a
 * string through Describe and DescribeList, so one comparison covers names, namespaces,
 * attributes, text and document fields. Where ReadLines declines its input it returns null, and
 * the table of cases records which inputs those are. A second test looks at the text nodes
 * directly, on both sides of a comment.
 */
#include "util/XmlLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbrel::xml {
namespace {

// Names utf-16 although the strings here hold UTF-8 bytes, so Parsed has to tell the parser to
// disregard it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-16\" ?>";

// Ends each line, the last one too, with CR LF. An XML parser turns that pair into a single LF,
// which is why the text expected further down holds only \n.
std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    (text += l) += "\r\n";
  return text;
}

// The parse the lines stand for: the text read as UTF-8, declared as the page document is.
TDocPtr Parsed(const std::vector<std::string>& lines) {
  const std::string text = Text(lines);
  // XML_PARSE_IGNORE_ENC keeps the declared utf-16 from being applied to UTF-8 bytes. Malformed
  // text comes back as a null document, and the NOERROR and NOWARNING flags keep the parser quiet
  // about it.
  TDocPtr doc(xmlReadMemory(
      text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC));
  if (doc) {
    // The document owns its encoding string and releases it when freed, so the replacement has to
    // be allocated with xmlStrdup; a literal would end up in xmlFree.
    xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(BAD_CAST "utf-8");
  }
  return doc;
}

// Keeps a null string apart from an empty one, so a missing prefix or content shows up as a
// difference.
std::string S(const xmlChar* s) {
  return s ? reinterpret_cast<const char*>(s) : "<null>";
}

// Declared ahead because Describe and DescribeList call each other to walk the tree.
std::string Describe(const xmlNode* n);

std::string DescribeList(const xmlNode* n) {
  // Each node brings its own brackets, so two neighbouring text nodes read differently from one
  // merged node with the same characters.
  std::string out;
  for (; n; n = n->next)
    out += Describe(n);
  return out;
}

// Everything of a node the transformation can see, and the shape of its attribute values.
std::string Describe(const xmlNode* n) {
  // The number is libxml2's node type: an element b holding the text x gives [1 b[3 text 'x']].
  std::string out = "[" + std::to_string(n->type) + " " + S(n->name);
  if (n->ns) out += " ns=" + S(n->ns->prefix) + ":" + S(n->ns->href);
  // Declarations are listed apart from the namespace in use, so one that is declared but unused
  // still counts.
  for (const xmlNs* d = n->type == XML_ELEMENT_NODE ? n->nsDef : nullptr; d; d = d->next)
    out += " xmlns:" + S(d->prefix) + "=" + S(d->href);
  if (n->type != XML_ELEMENT_NODE) out += " '" + S(n->content) + "'";
  if (n->type == XML_ELEMENT_NODE) {
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      out += " @" + S(a->name);
      if (a->ns) out += "{" + S(a->ns->href) + "}";
      // An attribute's value is a list of child nodes, so a value split into several nodes differs
      // from the same value held in one.
      out += "=" + DescribeList(a->children);
    }
  }
  if (n->type == XML_ELEMENT_NODE) out += DescribeList(n->children);
  return out + "]";
}

std::string DescribeDoc(const xmlDoc* d) {
  // The properties number holds flag bits such as well-formedness, which a tree not made by the
  // parser must carry as well to compare equal.
  return "version=" + S(d->version) + " encoding=" + S(d->encoding) +
         " standalone=" + std::to_string(d->standalone) +
         " properties=" + std::to_string(d->properties) + " dtd=" + (d->intSubset ? "yes" : "no") +
         " " + DescribeList(d->children);
}

// A document with COUNT runs of markup for the parser, plain tags between them.
std::vector<std::string> ManyRuns(int count) {
  // Each round adds three lines, so a count of 16 gives 2 + 48 + 1 = 51 lines. The table uses 16
  // and 17 to stand on both sides of the point where ReadLines gives up.
  std::vector<std::string> lines = {kDecl, "<a>"};
  for (int i = 0; i < count; ++i) {
    lines.push_back("<q>");
    lines.push_back("<p>Question <b>" + std::to_string(i) + "</b></p>");
    lines.push_back("</q>");
  }
  lines.push_back("</a>");
  return lines;
}

struct TCase {
  const char* Name;
  // Text adds the CR LF, so an entry holds line ends only when the case is about line ends inside
  // a line.
  std::vector<std::string> Lines;
  bool Built;  // built from the lines; otherwise left to the parser
};

TEST(XmlLines, BuildsTheTreeTheParserReadsOrLeavesTheLinesToIt) {
  // False does not mean malformed: the namespace declaration and the document type are good XML
  // that ReadLines declines. The NUL case passes a length of 16 because a plain literal would stop
  // at the NUL after 10 characters and lose the tail.
  const std::vector<TCase> cases = {
      {"tags and plain text as the engine writes them",
       {kDecl, "<test-out mode=\"step\">", "<summary>", "<day>", "30", "</day>", "<empty/>",
        "<answ-input type=\"radio\" owner-id=\"3\" value=\"\"/>",
        "<section-out number=\"1\" id=\"0\" >", "<e  a=\"1\"  />", "</section-out>", "</summary>",
        "</test-out>"},
       true},
      {"an empty root", {kDecl, "<test-out/>"}, true},
      {"a declaration without an encoding", {"<?xml version=\"1.0\"?>", "<a>", "x", "</a>"}, true},
      {"blank lines around the root", {kDecl, "", "<a>", "", "</a>", ""}, true},
      {"references, non-ASCII text and a byte-order mark in content",
       {kDecl, "<a>", "Q &amp; A &#1071; &lt;b&gt;", "Вопрос № 1", "\xEF\xBB\xBFstart", "</a>"},
       true},
      {"markup of the test joining the text around it",
       {kDecl, "<q>", "before <b class='x' title=\"a&#9;b\tc\">bold</b> after", "<i>x</i>tail",
        "</q>"},
       true},
      {"CDATA, comments and processing instructions",
       {kDecl, "<a>", "<![CDATA[ <raw> & ]]>", "<!-- note -->", "<?pi data?>", "text", "</a>"},
       true},
      {"line ends inside a line",
       {kDecl, "<a>", "one\r\ntwo\rthree\nfour", "<b>\r\n</b>", "</a>"},
       true},
      {"a tag of the engine inside markup of the test",
       {kDecl, "<a>", "<p>", "x &amp; y", "</p>", "</a>"},
       true},
      {"a '>' and a tab in plain text", {kDecl, "<a>", "a > b\tc", "</a>"}, true},
      {"markup of the test whole in its line, with text of any script",
       {kDecl, "<a>", "Вопрос <b>№ <i>1</i></b> <img src=\"q.gif\" alt=\"a > b\"/>",
        "\xF0\x9F\x98\x80 <br/>tail", "<p></p>", "</a>"},
       true},
      {"a line of markup after one for the parser",
       {kDecl, "<a>", "<b class='x'>t</b>", "<i>u</i>", "</a>"},
       true},
      {"U+FFFE in text", {kDecl, "<a>", "x\xEF\xBF\xBEy", "</a>"}, false},
      {"a surrogate in text", {kDecl, "<a>", "x\xED\xA0\x80y", "</a>"}, false},
      {"an overlong form in text", {kDecl, "<a>", "x\xE0\x80\xAFy", "</a>"}, false},
      {"a character cut short in markup", {kDecl, "<a>", "<b>\xD0</b>", "</a>"}, false},
      {"an end tag of another element in a line of markup",
       {kDecl, "<a>", "<b>x</i>", "</a>"},
       false},
      {"an undefined entity", {kDecl, "<a>", "&nbsp;", "</a>"}, false},
      {"text that is not UTF-8", {kDecl, "<a>", "\xC3\x28", "</a>"}, false},
      {"a NUL byte in markup of the test",
       {kDecl, "<a>", std::string("x <b>y</b>\0 tail", 16), "</a>"},
       false},
      {"a CDATA end in text", {kDecl, "<a>", "x ]]> y", "</a>"}, false},
      {"a repeated attribute", {kDecl, "<a x=\"1\" x=\"2\">", "</a>"}, false},
      {"attributes without a space between", {kDecl, "<a x=\"1\"y=\"2\">", "</a>"}, false},
      {"a namespace declaration", {kDecl, "<a>", "<p xmlns=\"urn:x\">t</p>", "</a>"}, false},
      {"an undeclared prefix", {kDecl, "<a>", "<x:p>t</x:p>", "</a>"}, false},
      {"markup open across lines", {kDecl, "<a>", "<b class='x'>", "t", "</b>", "</a>"}, false},
      {"a wrong end tag", {kDecl, "<a>", "<b>", "</a>", "</b>"}, false},
      {"an unclosed root", {kDecl, "<a>", "<b/>"}, false},
      {"text after the root", {kDecl, "<a/>", "tail"}, false},
      {"a second root", {kDecl, "<a/>", "<b/>"}, false},
      {"text before the root", {kDecl, "lead", "<a/>"}, false},
      {"a document type", {kDecl, "<!DOCTYPE a [<!ENTITY e \"x\">]>", "<a>&e;</a>"}, false},
      {"another version", {"<?xml version=\"1.1\"?>", "<a/>"}, false},
      {"a standalone declaration", {"<?xml version=\"1.0\" standalone=\"yes\"?>", "<a/>"}, false},
      {"no declaration", {"<a/>"}, false},
      {"markup in many places", ManyRuns(17), false},
      {"markup in a few places", ManyRuns(16), true},
      {"no lines", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocPtr built = ReadLines(c.Lines);
    // An EXPECT rather than an ASSERT, so one wrong case does not hide the results of those after
    // it.
    EXPECT_EQ(built != nullptr, c.Built);
    // A declined case has no tree to compare, and what the parser makes of its lines is not looked
    // at.
    if (!built) continue;
    TDocPtr parsed = Parsed(c.Lines);
    // Lines that ReadLines builds but the parser refuses are a failure in themselves, and
    // DescribeDoc could not read a null document.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(DescribeDoc(built.get()), DescribeDoc(parsed.get()));
  }
}

// Content of the test kept apart from the tags around it: the text nodes merge as the
// parser's do, so a later text node is never left beside another one.
TEST(XmlLines, MergesTextAcrossLinesOfEveryKind) {
  TDocPtr built = ReadLines({kDecl, "<a>", "one", "&amp;", "two", "<!--c-->", "three", "</a>"});
  ASSERT_TRUE(built);
  // Points into the tree that built owns, so it is not freed on its own.
  xmlNodePtr a = xmlDocGetRootElement(built.get());
  ASSERT_TRUE(a && a->children);
  // The first \n is the line end after the opening tag; the three lines of text then each bring
  // their own.
  EXPECT_EQ(S(a->children->content), "\none\n&\ntwo\n");
  EXPECT_EQ(a->children->next->type, XML_COMMENT_NODE);
  EXPECT_EQ(S(a->children->next->next->content), "\nthree\n");
  // The line end after the closing tag lies outside the element, so no third text node follows.
  EXPECT_EQ(a->children->next->next->next, nullptr);
}

}  // namespace
}  // namespace nimbrel::xml
