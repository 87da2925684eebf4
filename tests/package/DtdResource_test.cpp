// The built-in DTDs of the three format versions: their text form and every element and
// attribute declaration they make, read back through libxml2.
#include <gtest/gtest.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/BuiltinResources.h"

using namespace nimbrel;

namespace {

std::string Str(const xmlChar* s) {
  return s ? reinterpret_cast<const char*>(s) : "";
}

struct TDtdFree {
  void operator()(xmlDtd* d) const { xmlFreeDtd(d); }
};

std::unique_ptr<xmlDtd, TDtdFree> ParseDtd(std::string_view text) {
  xmlParserInputBufferPtr buf = xmlParserInputBufferCreateMem(
      text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
  return std::unique_ptr<xmlDtd, TDtdFree>(xmlIOParseDTD(nullptr, buf, XML_CHAR_ENCODING_NONE));
}

std::string AttributeText(const xmlAttribute* a) {
  std::string type;
  if (a->atype == XML_ATTRIBUTE_CDATA) {
    type = "CDATA";
  } else if (a->atype == XML_ATTRIBUTE_ENUMERATION) {
    for (const xmlEnumeration* e = a->tree; e; e = e->next)
      type.append(type.empty() ? "(" : "|").append(Str(e->name));
    type += ")";
  } else {
    type = "type " + std::to_string(a->atype);
  }
  switch (a->def) {
    case XML_ATTRIBUTE_IMPLIED:
      return Str(a->name) + " " + type + " #IMPLIED";
    case XML_ATTRIBUTE_REQUIRED:
      return Str(a->name) + " " + type + " #REQUIRED";
    case XML_ATTRIBUTE_FIXED:
      return Str(a->name) + " " + type + " #FIXED \"" + Str(a->defaultValue) + "\"";
    default:
      return Str(a->name) + " " + type + " \"" + Str(a->defaultValue) + "\"";
  }
}

// One line per element, sorted by name: "name: content; attribute; attribute ...", the
// attributes in their order of declaration (defaults are added in that order).
std::vector<std::string> Declarations(const xmlDtd* dtd) {
  std::map<std::string, std::string> lines;
  for (const xmlNode* n = dtd->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_DECL) {
      const auto* e = reinterpret_cast<const xmlElement*>(n);
      char content[5000] = "EMPTY";
      if (e->etype != XML_ELEMENT_TYPE_EMPTY) {
        content[0] = 0;
        xmlSnprintfElementContent(content, sizeof content, e->content, 1);
      }
      lines[Str(e->name)] = Str(e->name) + ": " + content + lines[Str(e->name)];
    } else if (n->type == XML_ATTRIBUTE_DECL) {
      const auto* a = reinterpret_cast<const xmlAttribute*>(n);
      lines[Str(a->elem)].append("; ").append(AttributeText(a));
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, line] : lines)
    out.push_back(line);
  return out;
}

const std::string kInline = "(#PCDATA | answer | br | img | i | b | u | font | sub | sup)*";
const std::string kFlow =
    "(#PCDATA | p | table | answer | br | img | i | b | u | font | sub | sup)*";
const std::string kAlign = "(left|center|right) #IMPLIED";
const std::string kValign = "(top|middle|bottom) #IMPLIED";
const std::string kQlist = "; count CDATA #IMPLIED; random (y|n) \"y\"; idref CDATA #REQUIRED";
const std::string kMsg = ": " + kFlow + "; idrating CDATA \"all\"; idref CDATA \"all\"";

// Version 1.2, as the format describes it; quest is the question attribute set, answer the
// answer's and section the section's content.
std::vector<std::string> Expected(const std::string& quest, const std::string& answer,
                                  const std::string& section) {
  std::vector<std::string> v = {
      "abstract: (#PCDATA)",
      "allout: EMPTY" + kQlist,
      "answer: " + kFlow + answer,
      "author: (#PCDATA)",
      "b: " + kInline,
      "badout: EMPTY" + kQlist,
      "box: " + kFlow + quest,
      "br: EMPTY",
      "check: " + kFlow + quest,
      "design: (template)+",
      "font: " + kFlow + "; size CDATA #IMPLIED; color CDATA #IMPLIED; face CDATA #IMPLIED",
      "goodout: EMPTY" + kQlist,
      "i: " + kInline,
      "img: EMPTY; src CDATA #REQUIRED; alt CDATA #IMPLIED; height CDATA #IMPLIED; width CDATA "
      "#IMPLIED; align (left|right|texttop|absmiddle|baseline|absbottom|bottom|middle|top) "
      "#IMPLIED; border CDATA #IMPLIED; hspace CDATA #IMPLIED; vspace CDATA #IMPLIED",
      "messages: (sectmsg | questmsg)+",
      "midlout: EMPTY" + kQlist,
      "name: (#PCDATA)",
      "number: " + kFlow + quest,
      "p: " + kInline + "; align " + kAlign,
      "questions: (single | check | number | text | box)+",
      "questmsg" + kMsg,
      "section: " + section + "; id CDATA #IMPLIED",
      "sectmsg" + kMsg,
      "selector: (section)+",
      "single: " + kFlow + quest,
      "sub: " + kInline,
      "sup: " + kInline,
      "table: (#PCDATA | tr)*; width CDATA #IMPLIED; border CDATA #IMPLIED; cellspacing CDATA "
      "#IMPLIED; cellpadding CDATA #IMPLIED; align " +
          kAlign + "; bgcolor CDATA #IMPLIED",
      "td: " + kFlow + "; rowspan CDATA \"1\"; colspan CDATA \"1\"; align " + kAlign + "; valign " +
          kValign +
          "; nowrap (nowrap) #IMPLIED; bgcolor CDATA #IMPLIED; width CDATA #IMPLIED; height "
          "CDATA #IMPLIED",
      "template: " + kFlow + "; idtype CDATA \"all\"; idref CDATA #IMPLIED",
      "test: (name? , author? , abstract? , questions? , selector? , messages?)",
      "text: " + kFlow + quest,
      "tr: (#PCDATA | td)*; align " + kAlign + "; valign " + kValign + "; bgcolor CDATA #IMPLIED",
      "u: " + kInline,
  };
  return v;
}

struct TVersion {
  const char* resource;
  const char* created;  // the date of the opening comment
  std::vector<std::string> declarations;
};

const std::string kQuest12 =
    "; id CDATA #IMPLIED; random (y|n) \"y\"; rating CDATA #IMPLIED; format (custom|free) "
    "\"custom\"";
const std::string kQuest11 =
    "; id CDATA #IMPLIED; random (y|n) \"y\"; format (custom|free) \"custom\"";
const std::string kSection12 = "(name? , allout? , goodout? , midlout? , badout?)";

const TVersion kVersions[] = {
    {"XTF_V1P2", "01.06.2008",
     Expected(kQuest12, "; rating CDATA #IMPLIED; right CDATA #IMPLIED", kSection12)},
    {"XTF_V1P1", "01.06.2008",
     Expected(kQuest11, "; rating CDATA #REQUIRED; right CDATA #IMPLIED", kSection12)},
    {"XTF_V1P0", "05.03.2006",
     Expected(kQuest11, "; rating CDATA #REQUIRED; right CDATA #IMPLIED",
              "(allout? , goodout? , midlout? , badout?)")},
};

TEST(DtdResource, DeclaresTheElementsOfItsVersion) {
  for (const TVersion& v : kVersions) {
    auto dtd = ParseDtd(resources::Get(v.resource));
    ASSERT_TRUE(dtd) << v.resource;
    EXPECT_EQ(Declarations(dtd.get()), v.declarations) << v.resource;
  }
}

TEST(DtdResource, ParameterEntitiesOfTheFormat) {
  const std::pair<const char*, const char*> kEntities[] = {
      {"TextAlign", "align (left|center|right) #IMPLIED"},
      {"ImgAlign", "(left|right|texttop|absmiddle|baseline|absbottom|bottom|middle|top)"},
      {"Length", "CDATA"},
      {"URI", "CDATA"},
      {"Text", "CDATA"},
      {"Pixels", "CDATA"},
      {"Color", "CDATA"},
      {"Character", "CDATA"},
      {"Number", "CDATA"},
      {"MultiLength", "CDATA"},
      {"special", "br | img"},
      {"fontstyle", "i | b | u | font"},
      {"phrase", "sub | sup"},
      {"inline", nullptr},
      {"Inline", nullptr},
      {"Flow", nullptr},
      {"TAlign", "(left|center|right)"},
      {"cellhalign", "align (left|center|right) #IMPLIED"},
      {"cellvalign", "valign (top|middle|bottom) #IMPLIED"},
      {"questatt", nullptr},
      {"qlistatt", nullptr},
      {"answatt", nullptr},
  };
  for (const TVersion& v : kVersions) {
    auto dtd = ParseDtd(resources::Get(v.resource));
    ASSERT_TRUE(dtd && dtd->pentities) << v.resource;
    auto* table = static_cast<xmlHashTablePtr>(dtd->pentities);
    EXPECT_EQ(xmlHashSize(table), static_cast<int>(std::size(kEntities))) << v.resource;
    for (const auto& [name, value] : kEntities) {
      auto* e = static_cast<xmlEntity*>(xmlHashLookup(table, BAD_CAST name));
      ASSERT_NE(e, nullptr) << v.resource << " " << name;
      if (value) {
        EXPECT_EQ(Str(e->content), value) << v.resource << " " << name;
      }
    }
  }
}

// Plain ASCII with LF line ends, opening with its creation comment; each group of
// declarations follows its comment.
TEST(DtdResource, TextFormAndComments) {
  for (const TVersion& v : kVersions) {
    const std::string text(resources::Get(v.resource));
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
      return c == '\n' || (c >= 0x20 && c <= 0x7E);
    })) << v.resource;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << v.resource;
    EXPECT_EQ(text.rfind(std::string("<!-- XTF DTD Created ") + v.created + " -->\n", 0), 0u)
        << v.resource;

    const std::pair<const char*, std::vector<const char*>> kGroups[] = {
        {"<!-- MARKUP ELEMENTS -->", {"br", "img", "i", "b", "u", "sub", "sup", "font", "p"}},
        {"<!-- HTML TABLES -->", {"table", "tr", "td"}},
        {"<!-- TEST ELEMENTS -->",
         {"test",    "name",   "author", "abstract", "selector", "section", "allout",   "goodout",
          "midlout", "badout", "design", "template", "messages", "sectmsg", "questmsg", "questions",
          "single",  "check",  "number", "text",     "box",      "answer"}},
    };
    size_t groupStart = 0;
    for (const auto& [comment, elements] : kGroups) {
      size_t at = text.find(comment);
      ASSERT_NE(at, std::string::npos) << v.resource << " " << comment;
      EXPECT_GT(at, groupStart) << v.resource << " " << comment;
      size_t last = at;
      for (const char* e : elements) {
        size_t decl = text.find(std::string("<!ELEMENT ") + e + " ");
        ASSERT_NE(decl, std::string::npos) << v.resource << " " << e;
        EXPECT_GT(decl, at) << v.resource << " " << e;
        last = std::max(last, decl);
      }
      groupStart = last;
    }
    // Ahead of the markup group stand only the parameter entities.
    EXPECT_EQ(text.find("<!ELEMENT"), text.find("<!ELEMENT br ")) << v.resource;
    EXPECT_GT(text.find("<!ATTLIST"), text.find("<!-- MARKUP ELEMENTS -->")) << v.resource;
  }
}

}  // namespace
