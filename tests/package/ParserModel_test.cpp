// The test model that the parser builds, its text forms and its Russian failure messages.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>
#include <string>

#include "engine/TestDoc.h"
#include "package/TestParser.h"

using namespace nimbrel;

namespace {

// The body starts on the third line of the document, after the XML declaration and the DOCTYPE.
// The DOCTYPE matters to the tests: it brings in the DTD whose attribute defaults, such as
// random="y", show up in the model and in the failure messages.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n<test>" + body +
         "</test>";
}

// A new parser serves each call, so nothing carries over from one document to the next. The parser
// is gone when the model is returned, so the model has to stand on its own. An exception from
// ParseTest passes through, which Failure relies on.
std::unique_ptr<TTestDoc> Parse(const std::string& body) {
  auto test = std::make_unique<TTestDoc>();
  TTestParserObj parser;
  parser.ParseTest(Doc(body), *test);
  return test;
}

// An empty result means that the parse succeeded, so comparing with "" tells success from failure.
// The half-filled model is dropped, and an exception not derived from std::exception would escape
// and fail the test.
std::string Failure(const std::string& body) {
  try {
    Parse(body);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Returning a vector lets one EXPECT_EQ compare length, order and repeated entries together, and
// print both lists on a mismatch.
std::vector<int32_t> Values(const TIntegerList& list) {
  return list.Values();
}

TEST(ParserModel, BuildsTitleQuestionsSectionsAndMessages) {
  // One document exercises explicit and omitted attributes side by side, so the checks below
  // depend on the order and position of its elements. Adding a question or section in the middle
  // shifts the zero-based indexes expected further down.
  auto t = Parse(
      "<name>My  <!--x-->test</name><author>A. <![CDATA[B]]></author>"
      "<abstract>one\n  two\t three</abstract>"
      "<questions>"
      "<single id=\"q1\" random=\"n\">S<answer rating=\"2\">a</answer></single>"
      "<check><answer right=\"y\">c</answer></check>"
      "<text id=\"q3\" rating=\"5\" format=\"free\">T<answer right=\"abc\"/></text>"
      "<number><answer right=\"1..2\"/></number>"
      "<box/>"
      "</questions>"
      "<selector>"
      "<section id=\"s1\"><name>  First \n section </name>"
      "<allout idref=\"3 q1  q1\" count=\"2\" random=\"n\"/><goodout idref=\"2\"/>"
      "<midlout idref=\"4\" count=\"-1\"/><badout idref=\"q3\" random=\"y\"/></section>"
      "<section/>"
      "</selector>"
      "<messages>"
      "<questmsg idref=\"q3 2\" idrating=\"good bad\">Well <b>done</b></questmsg>"
      "<sectmsg idref=\"all s2\">S</sectmsg>"
      "<sectmsg idref=\"s1 2\" idrating=\"middle ALL\"/>"
      "</messages>");
  // The comment node splits the text into "My  " and "test". Two spaces of the first piece plus
  // the joining one make the three expected here.
  EXPECT_EQ(t->Name, "My   test");  // pieces joined by one space, not collapsed
  // The CDATA section counts as a piece of its own: "A. " plus the joining space plus "B" gives
  // two spaces.
  EXPECT_EQ(t->Author, "A.  B");
  ASSERT_EQ(t->Abstract.Count(), 1);
  // Unlike the name and author, the abstract has its white space collapsed, line feed and tab
  // included.
  EXPECT_EQ(t->Abstract.Item(0), "one two three");

  ASSERT_EQ(t->Questions.Count(), 5);
  // The codes follow the order of the elements in the body: single, check, text, number, box.
  const int32_t kinds[] = {0, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(t->Questions.Item(i)->GetKindCode(), kinds[i]);
  TQuestion* q1 = t->Questions.Item(0);
  EXPECT_EQ(q1->Id, "q1");
  EXPECT_FALSE(q1->RandomOrder);
  EXPECT_FALSE(q1->FreeFormat);
  // No rating attribute was given, and -1 stands for that. The third question has rating="5" and
  // yields 5.
  EXPECT_EQ(q1->FixedRating, -1);
  ASSERT_EQ(q1->Answers.Count(), 1);
  EXPECT_EQ(q1->Answers.Item(0).Rating, 2);
  EXPECT_EQ(q1->Answers.Item(0).Text, "a");
  // Outside free format an answer leaves no trace in the question's content, so only the "S"
  // before it remains.
  EXPECT_EQ(q1->Content.PlainText(), "S");
  EXPECT_TRUE(t->Questions.Item(1)->RandomOrder);  // the DTD's default "y"
  EXPECT_EQ(t->Questions.Item(1)->Answers.Item(0).Right, "y");
  TQuestion* q3 = t->Questions.Item(2);
  EXPECT_TRUE(q3->FreeFormat);
  EXPECT_EQ(q3->FixedRating, 5);
  ASSERT_EQ(q3->Content.Count(), 2);  // "T", then the link to answer 0
  EXPECT_NE(dynamic_cast<const TAnswLinkItm*>(&q3->Content.Item(1)), nullptr);

  ASSERT_EQ(t->Sections.Count(), 2);
  TSection* s = t->Sections.Items(0);
  EXPECT_EQ(s->Id, "s1");
  EXPECT_EQ(s->Name, "First section");
  // A numeric token is a one-based position and becomes a zero-based index, while another token is
  // looked up as an id. So "3 q1  q1" gives 2, 0, 0: the order is kept, the repeat stays, and the
  // double space adds no empty token.
  EXPECT_EQ(Values(s->Allout), (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(s->AlloutCount, 2);
  EXPECT_FALSE(s->AlloutRandom);
  EXPECT_EQ(Values(s->Goodout), (std::vector<int32_t>{1}));
  EXPECT_TRUE(s->GoodoutRandom);
  EXPECT_EQ(Values(s->Midlout), (std::vector<int32_t>{3}));
  // The -1 comes from the attribute itself, so a negative count is read as an ordinary number and
  // not refused.
  EXPECT_EQ(s->MidloutCount, -1);
  EXPECT_EQ(Values(s->Badout), (std::vector<int32_t>{2}));
  EXPECT_EQ(t->Sections.Items(1)->Id, "");

  ASSERT_EQ(t->Messages.Count(), 3);
  TTestMessage* m = t->Messages.Items(0);
  EXPECT_EQ(m->TargetKind, tkQuestion);
  // Message references resolve like those of sections: q3 is the third question, index 2, and the
  // number 2 is index 1.
  EXPECT_EQ(Values(m->Ids), (std::vector<int32_t>{2, 1}));
  // The level words are stored as codes in the order written: good is 0 and bad is 2.
  EXPECT_EQ(Values(m->Levels), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(m->Text, "Well <b>done</b>");
  EXPECT_EQ(t->Messages.Items(1)->TargetKind, tkSection);
  // An empty list stands for all targets. One "all" is enough to empty it, even next to "s2",
  // which names no section here and yet causes no failure.
  EXPECT_EQ(t->Messages.Items(1)->Ids.Count(), 0);     // "all" among the tokens
  EXPECT_EQ(t->Messages.Items(1)->Levels.Count(), 0);  // the DTD's default "all"
  // For a sectmsg the ids and numbers count sections, not questions.
  EXPECT_EQ(Values(t->Messages.Items(2)->Ids), (std::vector<int32_t>{0, 1}));
  // "ALL" overrides the "middle" beside it and is recognised in capitals, although the level words
  // themselves are case-sensitive, as the failure table shows with "Good".
  EXPECT_EQ(t->Messages.Items(2)->Levels.Count(), 0);
}

// Parts left out of the document give empty lists and empty strings rather than a failure.
TEST(ParserModel, TestWithoutSelectorHasNoSections) {
  auto t = Parse("<questions><single/></questions>");
  EXPECT_EQ(t->Sections.Count(), 0);
  EXPECT_EQ(t->Messages.Count(), 0);
  EXPECT_EQ(t->Name, "");
  EXPECT_EQ(t->Abstract.Count(), 0);
}

// A null answerText skips the answer check, so such a row says nothing about answers.
struct TContentCase {
  const char* body;        // the question element's content
  const char* content;     // PlainText of the question's content
  const char* answerText;  // the first answer's Text, when there is one
};

TEST(ParserModel, QuestionContentAndAnswerText) {
  // Content and answer text are written by different rules. Content drops comments and processing
  // instructions, turns CDATA into escaped text, writes a quote in an attribute as &quot; and
  // leaves a line feed there raw. Answer text keeps comments, instructions and CDATA as markup and
  // writes the two characters as &#34; and &#10;. In the row with "Q", the spaces on both sides of
  // the removed answer survive as two, and the answer's own runs shrink to one space without being
  // trimmed at the ends. Tables lose their caption, and a baseline valign becomes top.
  const TContentCase cases[] = {
      {"a  \n  b", "a b", nullptr},
      {"<p>x<br/></p>", "<p>x<br/></p>", nullptr},
      {"<img src=\"a&amp;b&quot;.gif\"/>", "<img src=\"a&amp;b&quot;.gif\"/>", nullptr},
      {"1 &lt; 2 &amp;&amp; 3 &gt; 2", "1 &lt; 2 &amp;&amp; 3 &gt; 2", nullptr},
      {"<p>Q <answer rating=\"1\"> <b>x</b> \n y </answer> end</p>", "<p>Q  end</p>",
       " <b>x</b> y "},
      {"x<answer><p>in <answer>side</answer></p></answer>", "x", "<p>in <answer>side</answer></p>"},
      {"<answer><img src=\"a&quot;b\"/>&amp;<!--c--><?p d?><![CDATA[<e>]]></answer>", "",
       "<img src=\"a&#34;b\"/>&amp;<!--c--><?p d?><![CDATA[<e>]]>"},
      // A line feed in an attribute value is written as a reference, so collapsing keeps it.
      {"<answer><font color=\"&lt;&amp;&gt;&#10;r\">x</font></answer>", "",
       "<font color=\"&lt;&amp;&gt;&#10;r\">x</font>"},
      {"a<!--c-->b<?pi x?>c<![CDATA[<d>]]>", "abc&lt;d&gt;", nullptr},
      {"<table><caption>gone</caption><tr><td valign=\"baseline\">x</td></tr></table>",
       "<table><tr><td valign=\"top\" rowspan=\"1\" colspan=\"1\">x</td></tr></table>", nullptr},
      {"<font color=\"&#10;red\">&#x442;&#x435;&#x441;&#x442;</font>",
       "<font color=\"\nred\">тест</font>", nullptr},
  };
  for (const TContentCase& c : cases) {
    auto t = Parse(std::string("<questions><single>") + c.body + "</single></questions>");
    TQuestion* q = t->Questions.Item(0);
    EXPECT_EQ(q->Content.PlainText(), c.content) << c.body;
    if (c.answerText) {
      // An ASSERT leaves the whole test, so Item(0) is not reached on an empty list, but the
      // remaining rows are then not run either.
      ASSERT_GE(q->Answers.Count(), 1) << c.body;
      EXPECT_EQ(q->Answers.Item(0).Text, c.answerText) << c.body;
    }
  }
}

// Two CDATA sections side by side are two pieces of text, and two sections in markup.
TEST(ParserModel, AdjacentCdataSectionsStaySeparate) {
  // Both sections hold plain letters, so the only thing that can differ between the results is
  // whether the boundary between them survives.
  const char kPair[] = "<![CDATA[a]]><![CDATA[b]]>";
  auto t =
      Parse(std::string("<name>") + kPair + "</name><author>" + kPair + "</author><abstract>" +
            kPair + "</abstract><questions><single>x<answer>" + kPair +
            "</answer></single></questions><selector><section><name>" + kPair +
            "</name></section></selector><messages><sectmsg>" + kPair + "</sectmsg></messages>");
  // In plain text fields the boundary becomes a single space. Merging the two neighbouring nodes
  // while reading would give "ab".
  EXPECT_EQ(t->Name, "a b");
  EXPECT_EQ(t->Author, "a b");
  ASSERT_EQ(t->Abstract.Count(), 1);
  EXPECT_EQ(t->Abstract.Item(0), "a b");
  EXPECT_EQ(t->Sections.Items(0)->Name, "a b");
  // Answer and message texts are markup, so both sections come back exactly as written, with no
  // space between them.
  EXPECT_EQ(t->Questions.Item(0)->Answers.Item(0).Text, kPair);
  EXPECT_EQ(t->Messages.Items(0)->Text, kPair);
  // From an entity too.
  TTestDoc e;
  // Doc() has no room for an internal subset, so the document is written out here. Two references
  // to an entity of two sections give four pieces, hence three joining spaces.
  TTestParserObj().ParseTest(
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY p \"<![CDATA[a]]><![CDATA[b]]>\">]>"
      "<test><name>&p;&p;</name></test>",
      e);
  EXPECT_EQ(e.Name, "a b a b");
}

TEST(ParserModel, AnswerFoundAtAnyDepth) {
  // The first answer lies in a paragraph and the second inside a font in a table cell. Both belong
  // to the question and are numbered in document order.
  auto t = Parse(
      "<questions><check format=\"free\"><p>a <answer>1</answer></p><table><tr><td>"
      "<font><answer>2</answer></font></td></tr></table></check></questions>");
  TQuestion* q = t->Questions.Item(0);
  ASSERT_EQ(q->Answers.Count(), 2);
  EXPECT_EQ(q->Answers.Item(1).Text, "2");
  // Free format: each answer stands in the body where its element stands.
  ASSERT_EQ(q->Content.Count(), 5);
  // The links sit at 1 and 3, between three stretches of ordinary content. The cast is to a
  // reference, so an item of another type throws std::bad_cast and fails the test instead of being
  // read wrongly.
  EXPECT_EQ(dynamic_cast<const TAnswLinkItm&>(q->Content.Item(1)).AnswerIndex, 0);
  EXPECT_EQ(dynamic_cast<const TAnswLinkItm&>(q->Content.Item(3)).AnswerIndex, 1);
}

TEST(ParserModel, AnswerInsideMessageParagraphStaysInText) {
  auto t =
      Parse("<messages><sectmsg><p>a <answer rating=\"1\">b</answer></p></sectmsg></messages>");
  // The failure table has an answer directly under questmsg, which is refused. Here it is one
  // level down, inside a paragraph, and is kept as markup with its attribute.
  EXPECT_EQ(t->Messages.Items(0)->Text, "<p>a <answer rating=\"1\">b</answer></p>");
}

TEST(ParserModel, IdsMayRepeatAcrossQuestionsAndSections) {
  // Uniqueness holds within questions and within sections separately, so both may use "q". Empty
  // ids do not clash with each other, and "a7" passes because only a leading digit is refused.
  auto t = Parse(
      "<questions><single id=\"q\"/><single id=\"a7\"/><single id=\"\"/><single id=\"\"/>"
      "</questions><selector><section id=\"q\"><allout idref=\"q\"/></section></selector>");
  EXPECT_EQ(t->Questions.Item(1)->Id, "a7");
  // The section has the same id, yet the reference resolves to the question at index 0.
  EXPECT_EQ(Values(t->Sections.Items(0)->Allout), (std::vector<int32_t>{0}));
}

struct TFailureCase {
  const char* body;
  std::string message;
};

TEST(ParserModel, FailureMessages) {
  // The line break ahead of the quoted element is CR LF on every platform, so the expected texts
  // must not use a bare line feed.
  const std::string br = "\r\n";
  // The quoted element is written anew from the parsed tree, so it includes the DTD's defaults
  // after the attributes that were given: rating="x" is followed by random="y" and
  // format="custom". Changing a default in the DTD changes these texts. Some messages put a colon
  // and a space before the line break and others do not. The rows also fix that ids are
  // case-sensitive (Q1 does not match q1) and that a position past the end, such as 2 with one
  // question, is reported like an unknown id.
  const TFailureCase cases[] = {
      {"<questions><single id=\"7a\"/></questions>",
       "Значение параметра id не должно начинаться с цифры"},
      {"<questions><single id=\"q\"/><check id=\"q\"/></questions>",
       "Идентификаторы вопросов должны быть уникальны"},
      {"<selector><section id=\"1s\"/></selector>",
       "Значение параметра id не должно начинаться с цифры"},
      {"<selector><section id=\"s\"/><section id=\"s\"/></selector>",
       "Идентификаторы секций должны быть уникальны"},
      {"<questions><single rating=\"x\">a&amp;b</single></questions>",
       "Значение параметра должно быть числом: " + br +
           "<single rating=\"x\" random=\"y\" format=\"custom\">a&amp;b</single>"},
      {"<questions><single><answer rating=\"1.5\">a</answer></single></questions>",
       "Значение параметра должно быть числом: " + br + "<answer rating=\"1.5\">a</answer>"},
      {"<questions><single/></questions><selector><section><allout idref=\"1\" count=\"x\"/>"
       "</section></selector>",
       "Значение параметра должно быть числом" + br +
           "<allout idref=\"1\" count=\"x\" random=\"y\"/>"},
      {"<questions><single id=\"q1\"/></questions><selector><section>"
       "<allout idref=\"q1 Q1\"/></section></selector>",
       "Вопрос с id=Q1 не найден" + br + "<allout idref=\"q1 Q1\" random=\"y\"/>"},
      {"<questions><single/></questions><selector><section><allout idref=\"2\"/></section>"
       "</selector>",
       "Вопрос с id=2 не найден" + br + "<allout idref=\"2\" random=\"y\"/>"},
      {"<selector><section id=\"s1\"/></selector><messages><sectmsg idref=\"s9\">m</sectmsg>"
       "</messages>",
       "Секция с id=s9 не найдена" + br + "<sectmsg idref=\"s9\" idrating=\"all\">m</sectmsg>"},
      {"<messages><questmsg idref=\"1\"/></messages>",
       "Вопрос с id=1 не найден" + br + "<questmsg idref=\"1\" idrating=\"all\"/>"},
      {"<messages><sectmsg idrating=\"good fine\"/></messages>",
       "Недопустимое значение параметра" + br + "<sectmsg idrating=\"good fine\" idref=\"all\"/>"},
      {"<messages><sectmsg idrating=\"Good\"/></messages>",
       "Недопустимое значение параметра" + br + "<sectmsg idrating=\"Good\" idref=\"all\"/>"},
      {"<messages><questmsg>x<answer>a</answer></questmsg></messages>",
       "Элемент questmsg не может содержать элементы answer: " + br +
           "<questmsg idrating=\"all\" idref=\"all\">x<answer>a</answer></questmsg>"},
      {"<questions><box><answer>a<answer>b</answer></answer></box></questions>",
       "Элемент answer не может содержать другие элементы answer: " + br +
           "<answer>a<answer>b</answer></answer>"},
      // Messages are read after the sections, whatever the references.
      {"<questions><single/></questions><selector><section><allout idref=\"x\"/></section>"
       "</selector><messages><sectmsg idrating=\"bad x\"/></messages>",
       "Вопрос с id=x не найден" + br + "<allout idref=\"x\" random=\"y\"/>"},
  };
  for (const TFailureCase& c : cases)
    EXPECT_EQ(Failure(c.body), c.message) << c.body;
}

// Questions are checked and read one by one as the document is read; what is reported is
// still the first failure of the whole document: a reading error, then the first DTD
// violation in document order, then the first failure of the model.
TEST(ParserModel, FailuresKeepTheirPrecedence) {
  // Repeated ids are a failure of the model that could already be noticed while the questions are
  // read. Rows that put a DTD violation after this pair expect the violation to be reported
  // instead.
  const std::string dup = "<single id=\"q\"/><check id=\"q\"/>";
  // The last two rows have no DTD violation, so the model's own failure comes through. When two
  // questions are bad, the earlier one is reported: rating="x" wins over the later id="7".
  const struct {
    std::string body, message;
  } cases[] = {
      {"<questions>" + dup + "<single><span/></single></questions>",
       "Element 'span' not allowed as a child element of 'single'."},
      {"<questions>" + dup + "</questions><selector/>",
       "Element 'selector' is missing a required child element."},
      {"<questions><single/><single><span/></single>text</questions>",
       "Element 'questions' contains a child element that is not defined in the DTD."},
      {"<questions><single/><check/><span/></questions>",
       "Element 'span' not allowed as a child element of 'questions'."},
      // Questions read while the document is read leave one of their elements behind.
      {"<questions>\n <single/>\n <check/>\n <single/>\n text\n</questions>",
       "Element 'questions' contains a child element that is not defined in the DTD."},
      {"<questions>\n <single/>\n <check/>\n <span/>\n <single/>\n</questions>",
       "Element 'span' not allowed as a child element of 'questions'."},
      {"<questions>\n <single/>\n <check/>\n <check/>\n <single/>\n</questions><selector/>",
       "Element 'selector' is missing a required child element."},
      {"<questions>" + dup + "<single/></questions>",
       "Идентификаторы вопросов должны быть уникальны"},
      {"<questions><single/><single rating=\"x\">a</single><single id=\"7\"/></questions>",
       "Значение параметра должно быть числом: \r\n"
       "<single rating=\"x\" random=\"y\" format=\"custom\">a</single>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Failure(c.body), c.message) << c.body;

  // The wrong end tag comes after the repeated ids and still wins, since the document cannot be
  // read to its end. Only the "Line " prefix is compared, because the rest is the XML library's
  // wording.
  const std::string broken = Failure("<questions>" + dup + "</questions><name>a</nam>");
  EXPECT_EQ(broken.rfind("Line ", 0), 0u) << broken;
}

// The questions of a document with declarations of its own are read after the document, the
// others while it is read: the model is the same.
TEST(ParserModel, QuestionsReadTheSameWhereverTheyAreRead) {
  // Indentation and a comment between the questions check that such nodes neither count as
  // questions nor shift the indexes.
  const std::string questions =
      "<questions>\n  <single id=\"a\"><p>one</p><answer rating=\"1\">x</answer></single>\n"
      "  <check><answer>&amp;y</answer></check>\n  <!-- c -->\n"
      "  <single id=\"b\">&#65;</single>\n</questions>"
      "<selector><section><allout idref=\"b a 2\"/></section></selector>";
  auto streamed = Parse(questions);
  TTestDoc declared;
  TTestParserObj parser;
  // Nothing refers to the entity e. Its declaration alone is what sends this document the other
  // way.
  parser.ParseTest(
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\" [<!ENTITY e \"one\">]><test>" + questions + "</test>",
      declared);
  for (const TTestDoc* test : {streamed.get(), &declared}) {
    ASSERT_EQ(test->Questions.Count(), 3);
    EXPECT_EQ(test->Questions.Item(0)->Content.PlainText(), "<p>one</p>");
    EXPECT_EQ(test->Questions.Item(1)->Answers.Item(0).Text, "&amp;y");
    EXPECT_EQ(test->Questions.Item(2)->Content.PlainText(), "A");
    // "b" is the third question, "a" the first, and the number 2 means the second, so the list
    // mixes both kinds of reference.
    EXPECT_EQ(Values(test->Sections.Items(0)->Allout), (std::vector<int32_t>{2, 0, 1}));
  }
}

TEST(ParserModel, ManyQuestionIdsAreFoundAndKeptApart) {
  // The closing tag is left off so that each use below can append its own ending to the same 500
  // questions.
  std::string questions = "<questions>";
  for (int i = 0; i < 500; ++i)
    questions += "<single id=\"q" + std::to_string(i) + "\"/>";
  auto test = Parse(questions +
                    "</questions><selector><section><allout idref=\"q499 q0 q250 3\"/>"
                    "</section></selector>");
  // Ids and positions differ by one: q250 is at index 250, while the plain number 3 means index 2.
  EXPECT_EQ(Values(test->Sections.Items(0)->Allout), (std::vector<int32_t>{499, 0, 250, 2}));
  // The clash is between a check and a single, so ids are compared across the kinds of question,
  // and also with one far back in the list.
  EXPECT_EQ(Failure(questions + "<check id=\"q317\"/></questions>"),
            "Идентификаторы вопросов должны быть уникальны");
  // The last id is q499, so q500 is the first that must not be found.
  EXPECT_EQ(Failure(questions + "</questions><selector><section><allout idref=\"q500\"/>"
                                "</section></selector>"),
            "Вопрос с id=q500 не найден\r\n<allout idref=\"q500\" random=\"y\"/>");
}

TEST(ParserModel, AnswerKindRejectsMalformedRight) {
  // Only the fact of failing is checked, not the text. The well-formed "1..2" is accepted in the
  // first test.
  EXPECT_NE(Failure("<questions><number><answer right=\"a..b\"/></number></questions>"), "");
}

TEST(IdsParser, SplitsAtSpacesOnly) {
  TIdsParser p;
  // A tab or line feed stays inside its token, so "b\tc\nd" is one id. Runs of spaces and spaces
  // at the ends give no empty ids, and the repeated "a" is kept.
  p.Parse("  a  b\tc\nd  a ");
  EXPECT_EQ(p.Ids, (std::vector<std::string>{"a", "b\tc\nd", "a"}));
  // Parse replaces the earlier result, so one object can be used again without clearing it.
  p.Parse("");
  EXPECT_TRUE(p.Ids.empty());
}

// ---- mark profiles ----

struct TXmlDoc {
  // Without XML_PARSE_NOENT libxml2 keeps entity references as nodes in the tree, which is the
  // form the entity test needs. XML_PARSE_NONET forbids fetching over the network.
  explicit TXmlDoc(const std::string& xml)
      : doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                          XML_PARSE_NONET)) {}
  // The nodes belong to the document, so a pointer from Root() must not be used after this object
  // is gone.
  ~TXmlDoc() { xmlFreeDoc(doc); }
  xmlNode* Root() const { return xmlDocGetRootElement(doc); }
  xmlDoc* doc;
};

std::string MarkProfileFailure(const std::string& xml) {
  TXmlDoc d(xml);
  try {
    TTestParserObj().ReadMarkProfile(d.Root());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ParserMarkProfile, ReadsDefaultAndElements) {
  TXmlDoc d(
      "<mark-profile><for-minimum>2</for-minimum><for-result value=\"50\">3<![CDATA[+]]>"
      "</for-result><other/><for-minimum>t<b>w</b>o</for-minimum>"
      "<for-result value=\"90\">5</for-result></mark-profile>");
  auto p = TTestParserObj().ReadMarkProfile(d.Root());
  ASSERT_TRUE(p);
  // Of two for-minimum elements the later one wins. Its text is gathered through the nested b
  // without joining spaces, unlike the name of a test.
  EXPECT_EQ(p->DefaultMark, "two");
  // The unknown element between the entries is skipped, and the entries keep document order.
  ASSERT_EQ(p->Elements.Count(), 2);
  EXPECT_EQ(p->Elements.Items(0).Value, 50);
  EXPECT_EQ(p->Elements.Items(0).Text, "3+");
  EXPECT_EQ(p->Elements.Items(1).Value, 90);
}

// Settings are read without entity substitution; a mark takes the replacement text of an
// entity declared in the document, as the other settings texts do.
TEST(ParserMarkProfile, MarksTakeTheTextOfDeclaredEntities) {
  TXmlDoc d(
      "<!DOCTYPE mark-profile [<!ENTITY two \"2\"><!ENTITY five \"&two;+3\">"
      "<!ENTITY far SYSTEM \"file:///etc/hostname\">]>"
      "<mark-profile><for-minimum>&two;</for-minimum>"
      "<for-result value=\"50\">&five;!</for-result>"
      "<for-result value=\"90\">a&far;b</for-result></mark-profile>");
  auto p = TTestParserObj().ReadMarkProfile(d.Root());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DefaultMark, "2");
  ASSERT_EQ(p->Elements.Count(), 2);
  // The reference is followed through two levels: five holds "&two;+3", which becomes "2+3", and
  // the literal "!" follows.
  EXPECT_EQ(p->Elements.Items(0).Text, "2+3!");
  // The external entity contributes nothing and its file's content does not appear, so only the
  // text around it remains.
  EXPECT_EQ(p->Elements.Items(1).Text, "ab");
}

TEST(ParserMarkProfile, EmptyElementGivesNoProfile) {
  TXmlDoc empty("<mark-profile/>");
  // An element with no content at all gives a null pointer, so callers have to test the result. A
  // single space, as below, is already enough for a profile with an empty default mark.
  EXPECT_EQ(TTestParserObj().ReadMarkProfile(empty.Root()), nullptr);
  TXmlDoc blank("<mark-profile> </mark-profile>");
  auto p = TTestParserObj().ReadMarkProfile(blank.Root());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Elements.Count(), 0);
  EXPECT_EQ(p->DefaultMark, "");
}

TEST(ParserMarkProfile, Failures) {
  // The root element's name is checked, so a well-formed document of another kind is refused.
  EXPECT_EQ(MarkProfileFailure("<marks/>"), "Документ XML не является документом профиля оценок");
  EXPECT_EQ(
      MarkProfileFailure("<mark-profile><for-result value=\"x\">5</for-result></mark-profile>"),
      "'x' is not a valid integer value");
  // A missing value attribute reads as an empty string and fails in the number conversion, hence
  // the empty quotes.
  EXPECT_EQ(MarkProfileFailure("<mark-profile><for-result>5</for-result></mark-profile>"),
            "'' is not a valid integer value");
}

}  // namespace
