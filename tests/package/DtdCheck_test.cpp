// The DTD conformance check through the parser: which violation is reported, and that
// tolerated table markup and the version differences behave as the format lays down.
#include <gtest/gtest.h>

#include <string>

#include "engine/TestDoc.h"
#include "package/TestParser.h"
#include "package/internal/DtdCheck.h"

using namespace nimbrel;

namespace {

std::string Doc(const std::string& body, const std::string& dtd = "XTF_v1p2.dtd") {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE test SYSTEM \"" + dtd + "\">\n<test>" + body +
         "</test>";
}

// The message ParseTest fails with, or "" when it succeeds.
std::string ParseError(const std::string& xml) {
  TTestParserObj parser;
  TTestDoc test;
  try {
    parser.ParseTest(xml, test);
  } catch (const std::exception& e) {
    EXPECT_EQ(parser.LastValidationError, e.what());
    return e.what();
  }
  EXPECT_EQ(parser.LastValidationError, "");
  return "";
}

const char kQ[] = "<questions><single>";
const char kQEnd[] = "</single></questions>";

struct TCase {
  const char* name;
  std::string xml;
  std::string message;
};

class DtdCheck : public ::testing::TestWithParam<TCase> {};

TEST_P(DtdCheck, ReportsTheFirstViolation) {
  EXPECT_EQ(ParseError(GetParam().xml), GetParam().message) << GetParam().name;
}

const TCase kCases[] = {
    {"valid", Doc(std::string(kQ) + "<p align=\"center\">x<b>y</b><br/></p>" + kQEnd), ""},
    {"no doctype", "<test/>", "Document does not contain or reference a DTD."},
    {"root differs", "<!DOCTYPE tests SYSTEM \"XTF_v1p2.dtd\"><test/>",
     "Document name does not match DTD name."},
    {"undeclared element", Doc(std::string(kQ) + "<span>x</span>" + kQEnd),
     "Element 'span' not allowed as a child element of 'single'."},
    {"undeclared root", "<!DOCTYPE foo SYSTEM \"XTF_v1p2.dtd\"><foo/>",
     "Element 'foo' not defined in the DTD."},
    {"empty with content", Doc(std::string(kQ) + "<br>x</br>" + kQEnd),
     "Element 'br' is declared as empty but is not empty."},
    {"empty with comment", Doc(std::string(kQ) + "<br><!--c--></br>" + kQEnd),
     "Element 'br' is declared as empty but is not empty."},
    {"child not in element content", Doc("<selector><p/></selector>"),
     "Element 'p' not allowed as a child element of 'selector'."},
    {"section order",
     Doc("<selector><section><goodout idref=\"1\"/><allout idref=\"1\"/>"
         "</section></selector>"),
     "Element 'section' contains a child element that is not defined in the DTD."},
    {"repeated child", Doc("<name>a</name><name>b</name>"),
     "Element 'test' contains a child element that is not defined in the DTD."},
    {"missing required child", Doc("<selector></selector>"),
     "Element 'selector' is missing a required child element."},
    {"text in element content", Doc("<questions>x<single/></questions>"),
     "Element 'questions' contains a child element that is not defined in the DTD."},
    {"blank and comments in element content",
     Doc("\n  <!--c--><?pi x?>\n<questions>\n<single/>\n</questions>"), ""},
    {"attributes without attribute list", Doc(std::string(kQ) + "<b class=\"x\">y</b>" + kQEnd),
     "Element 'b' is not declared to have attributes in the DTD."},
    {"required attribute", Doc(std::string(kQ) + "<img alt=\"a\"/>" + kQEnd),
     "Required attribute 'src' but not present."},
    {"first missing required attribute in declaration order",
     "<!DOCTYPE test [<!ELEMENT test EMPTY><!ATTLIST test b CDATA #REQUIRED a CDATA #REQUIRED>"
     "<!ATTLIST test c CDATA #REQUIRED>]><test/>",
     "Required attribute 'b' but not present."},
    {"enumerated value", Doc(std::string(kQ) + "<p align=\"justify\">x</p>" + kQEnd),
     "Attribute 'align' is not an enumerated value."},
    {"undeclared attribute", Doc("<questions><single style=\"x\"/></questions>"),
     "Attribute 'style' was not expected."},
    {"prefixed attribute", Doc("<questions><single xml:lang=\"ru\"/></questions>"),
     "Attribute 'xml:lang' was not expected."},
    {"first of two violations", Doc("<questions><single style=\"x\"><img/></single></questions>"),
     "Attribute 'style' was not expected."},
    {"parent content before child declaration", Doc(std::string(kQ) + "<x><y/></x>" + kQEnd),
     "Element 'x' not allowed as a child element of 'single'."},
    {"fixed value",
     "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ATTLIST test v CDATA #FIXED \"1\">]>"
     "<test v=\"2\"/>",
     "Attribute 'v' of element 'test' is assigned a fixed value in the DTD but is assigned a "
     "different value in the document."},
    {"internal subset only", "<!DOCTYPE test [<!ELEMENT test (#PCDATA)>]><test>x</test>", ""},
    {"non-deterministic model",
     "<!DOCTYPE test [<!ELEMENT test ((a, b) | (a, c))><!ELEMENT a EMPTY>]><test><a/></test>",
     "Bad DTD structure."},
    // Versions: 1.1 requires answer ratings and has no question rating; 1.0 has no
    // section name.
    {"1.1 answer without rating",
     Doc("<questions><single><answer>a</answer></single></questions>", "XTF_v1p1.dtd"),
     "Required attribute 'rating' but not present."},
    {"1.2 answer without rating",
     Doc("<questions><single><answer>a</answer></single></questions>", "XTF_v1p2.dtd"), ""},
    {"1.1 question rating", Doc("<questions><single rating=\"1\"/></questions>", "XTF_v1p1.dtd"),
     "Attribute 'rating' was not expected."},
    {"1.0 section name",
     Doc("<questions><single/></questions><selector><section><name>n</name></section>"
         "</selector>",
         "XTF_v1p0.dtd"),
     "Element 'name' not allowed as a child element of 'section'."},
    {"1.1 section name",
     Doc("<questions><single/></questions><selector><section><name>n</name></section>"
         "</selector>",
         "XTF_v1p1.dtd"),
     ""},
    // The file-name part of the system identifier chooses the version.
    {"name in other case", Doc("<questions><single rating=\"1\"/></questions>", "xtf_V1P2.DTD"),
     ""},
    {"name after a path",
     Doc("<questions><single rating=\"1\"/></questions>", "http://example.org/dtd/XTF_v1p2.dtd"),
     ""},
    {"name after a Windows path",
     Doc("<questions><single rating=\"1\"/></questions>", "C:\\XTF\\XTF_v1p2.dtd"), ""},
    {"other name is 1.0", Doc("<questions><single rating=\"1\"/></questions>", "other.dtd"),
     "Attribute 'rating' was not expected."},
    // Table markup tolerated beyond the DTD.
    {"td valign baseline",
     Doc(std::string(kQ) + "<table><tr><td valign=\"baseline\" char=\".\">x</td></tr></table>" +
         kQEnd),
     ""},
    {"tr valign baseline and align char",
     Doc(std::string(kQ) +
         "<table><tr valign=\"baseline\" align=\"char\" charoff=\"2\"><td align=\"justify\">x"
         "</td></tr></table>" +
         kQEnd),
     ""},
    {"table caption",
     Doc(std::string(kQ) + "<table><caption>c<b>d</b></caption><tr/></table>" + kQEnd), ""},
    {"table markup from entities",
     "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY c \"<caption>c</caption>\">"
     "<!ENTITY d \"<td valign='baseline' charoff='1'>x</td>\">]><test><questions><single>"
     "<table>&c;<tr>&d;&d;</tr></table><table>&c;</table></single></questions></test>",
     ""},
    {"caption outside a table", Doc(std::string(kQ) + "<p><caption/></p>" + kQEnd),
     "Element 'caption' not allowed as a child element of 'p'."},
    {"p align justify stays", Doc(std::string(kQ) + "<p align=\"char\">x</p>" + kQEnd),
     "Attribute 'align' is not an enumerated value."},
};

INSTANTIATE_TEST_SUITE_P(Cases, DtdCheck, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(DtdCheckMessages, UnknownKindNamesNumberAndNode) {
  EXPECT_EQ(DtdViolationMessage(14, "test"), "Unknown validation error 14, node 'test'");
  EXPECT_EQ(DtdViolationMessage(99, ""), "Unknown validation error 99, node ''");
}

TEST(DtdCheckMessages, NoDocumentIsKind3) {
  auto v = CheckDtd(nullptr);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Kind, 3);
  EXPECT_EQ(v->Message, "No document to check.");
}

}  // namespace
