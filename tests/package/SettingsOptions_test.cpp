/*
 * Checks how test options are read from a settings document: the plain fields, the view and mark
 * profiles, and what stays in place when loading fails. Documents are written as strings and
 * handed to LoadFromStream, and the public fields are compared afterwards. The view profile is
 * mostly compared as parameter text against a snapshot of a default object. The first test takes a
 * fresh object for each row, while the failure test sends its rows through one loaded object, so a
 * row that changed it would also disturb those after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "package/ExeTestOptions.h"
#include "util/LineList.h"

using namespace nimbrel;

namespace {

// The body goes in verbatim, which lets a case hold broken markup or entity references. A DOCTYPE
// or XML declaration has to be put in front of the result, since neither may stand inside the root
// element.
std::string Settings(const std::string& body) {
  return "<tp-settings>" + body + "</tp-settings>";
}

// Dereferences ViewProfile without a check, so it relies on options having a view profile from
// construction on and after Reset.
std::string Params(const TExeTestOptions& o) {
  TLineList list;
  o.ViewProfile->GetParams(list);
  return list.Text();
}

// Taken from a default-constructed object before the tests run, so these tests follow the class's
// defaults instead of repeating them.
const std::string kDefaultParams = Params(TExeTestOptions());

}  // namespace

// A missing or unparseable number leaves its default, -1 for the rating and 0 for the time: "30
// min" gives 0, not 30. Saving is switched on by the mere presence of save-results. In a path,
// outer white space goes and inner runs become one space, so "/srv/my   results" reads as "/srv/my
// results".
TEST(ExeTestOptions, ReadsTheDocument) {
  struct Case {
    const char* what;
    std::string xml;
    bool save;
    const char* path;
    const char* key;
    int rating, time;
  } cases[] = {
      {"no children", Settings(""), false, "", "", -1, 0},
      {"empty save-results", Settings("<save-results/>"), true, "", "", -1, 0},
      {"texts normalised",
       Settings("<save-results><path>\n  /srv/my   results\t</path>"
                "<encrypt-key><![CDATA[ QUJD\n ]]></encrypt-key></save-results>"
                "<rating-level> 2 </rating-level><test-time>30</test-time>"),
       true, "/srv/my results", "QUJD", 2, 30},
      {"time trimmed", Settings("<test-time> 30 </test-time>"), false, "", "", -1, 30},
      {"time not an integer", Settings("<test-time>30 min</test-time>"), false, "", "", -1, 0},
      {"rating not an integer", Settings("<rating-level>good</rating-level>"), false, "", "", -1,
       0},
      {"negative numbers", Settings("<rating-level>-1</rating-level><test-time>-5</test-time>"),
       false, "", "", -1, -5},
      {"first element counts",
       Settings("<test-time>10</test-time><test-time>20</test-time>"
                "<save-results/><save-results><path>#</path><path>x</path></save-results>"),
       true, "#", "", -1, 10},
      {"internal entities give their text",
       "<!DOCTYPE tp-settings [<!ENTITY p \"/srv/r\"><!ENTITY q \"&p;/x\">]>" +
           Settings("<save-results><path>&q;</path></save-results>"),
       true, "/srv/r/x", "", -1, 0},
      {"external entity not loaded",
       "<!DOCTYPE tp-settings [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>" +
           Settings("<save-results><path>&x;</path></save-results>"),
       true, "", "", -1, 0},
      {"Windows-1251",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" +
           Settings("<save-results><path>\xC8\xF2\xEE\xE3\xE8</path></save-results>"),
       true, "Итоги", "", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object per row keeps a value of the previous document from passing for a default.
    TExeTestOptions o;
    o.LoadFromStream(c.xml);
    EXPECT_EQ(o.SaveResults, c.save);
    EXPECT_EQ(o.ResultsPath, c.path);
    EXPECT_EQ(o.EncryptKey, c.key);
    EXPECT_EQ(o.RatingLevel, c.rating);
    EXPECT_EQ(o.TestTime, c.time);
    EXPECT_EQ(o.MarkProfile, nullptr);
    EXPECT_EQ(Params(o), kDefaultParams);
  }
}

// The first view-profile element decides: its "list" gives run mode 1, and the skip switch in the
// second element has no effect.
TEST(ExeTestOptions, ViewAndMarkProfiles) {
  TExeTestOptions o;
  o.LoadFromStream(
      Settings("<view-profile><base-params><test-run-mode>list</test-run-mode></base-params>"
               "</view-profile>"
               "<view-profile><base-params><allow-question-skip/></base-params></view-profile>"
               "<mark-profile><for-minimum> 2 </for-minimum><for-result value='50'>3</for-result>"
               "<for-result value='90'>5</for-result></mark-profile>"));
  EXPECT_EQ(o.ViewProfile->RunMode, 1);
  EXPECT_FALSE(o.ViewProfile->AllowQuestionSkip);
  // A base-params element without show-report turns the report off, although a new view profile
  // has it on.
  EXPECT_FALSE(o.ViewProfile->ShowReport);
  ASSERT_NE(o.MarkProfile, nullptr);
  // 10 lies below the lowest for-result value, 50, so the minimum mark applies, trimmed from " 2 "
  // to "2". 95 reaches 90 and gets "5".
  EXPECT_EQ(o.MarkProfile->MarkFor(10), "2");
  EXPECT_EQ(o.MarkProfile->MarkFor(95), "5");

  // Ownership passes to the caller and the field becomes null, so the options no longer hold the
  // marks.
  std::unique_ptr<TMarkProfile> taken = o.ReleaseMarkProfile();
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(o.MarkProfile, nullptr);

  // A mark profile without child elements counts as none, even when white space stands inside it.
  for (const char* empty : {"<mark-profile/>", "<mark-profile>\n  </mark-profile>"}) {
    o.LoadFromStream(Settings(empty));
    EXPECT_EQ(o.MarkProfile, nullptr) << empty;
    EXPECT_EQ(o.ViewProfile->RunMode, 0);  // a new view profile with its defaults
  }

  o.LoadFromStream(Settings("<mark-profile><for-result value='1'>x</for-result></mark-profile>"));
  ASSERT_NE(o.MarkProfile, nullptr);
  o.Reset();
  EXPECT_EQ(o.MarkProfile, nullptr);
  EXPECT_EQ(Params(o), kDefaultParams);
}

TEST(ExeTestOptions, FailureKeepsEveryField) {
  TExeTestOptions o;
  o.LoadFromStream(
      Settings("<save-results><path>/r</path></save-results><test-time>7</test-time>"
               "<view-profile><base-params><test-run-mode>sepmsg</test-run-mode></base-params>"
               "</view-profile><mark-profile><for-minimum>F</for-minimum></mark-profile>"));
  // Plain observers of profiles the options own. Comparing addresses later shows that a failed
  // load did not put an equal copy in their place.
  const TViewProfile* view = o.ViewProfile.get();
  const TMarkProfile* marks = o.MarkProfile.get();
  struct Case {
    const char* what;
    std::string xml;
    const char* message;
  } cases[] = {
      {"not XML", "this is not XML", "XML файл не является файлом настроек"},
      {"empty", "", "XML файл не является файлом настроек"},
      {"other root", "<settings><test-time>1</test-time></settings>",
       "XML файл не является файлом настроек"},
      {"broken XML", "<tp-settings><test-time>1</tp-settings>",
       "XML файл не является файлом настроек"},
      {"entity expansion bomb",
       [] {
         // e0 is 60 characters and each further level repeats the one before 16 times, so e6
         // stands for 60 * 16^6, about a billion characters, and the path asks for it three times.
         // Loading has to fail without expanding that.
         std::string dtd = "<!DOCTYPE tp-settings [<!ENTITY e0 \"" + std::string(60, 'a') + "\">";
         for (int i = 1; i < 7; ++i) {
           dtd += "<!ENTITY e" + std::to_string(i) + " \"";
           for (int j = 0; j < 16; ++j)
             dtd += "&e" + std::to_string(i - 1) + ";";
           dtd += "\">";
         }
         return dtd + "]>" + Settings("<save-results><path>&e6;&e6;&e6;</path></save-results>");
       }(),
       "XML файл не является файлом настроек"},
      {"mark value not an integer",
       Settings("<test-time>1</test-time><mark-profile><for-result value='half'>x</for-result>"
                "</mark-profile>"),
       "'half' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole message must match, not just a part. In the last row a valid test-time of 1 comes
    // before the bad mark value, yet TestTime must still be 7, so fields may not be assigned while
    // the document is still being read.
    EXPECT_THAT([&] { o.LoadFromStream(c.xml); },
                ::testing::ThrowsMessage<std::exception>(c.message));
    EXPECT_TRUE(o.SaveResults);
    EXPECT_EQ(o.ResultsPath, "/r");
    EXPECT_EQ(o.TestTime, 7);
    EXPECT_EQ(o.ViewProfile.get(), view);
    // The same address alone would not reveal a profile changed in place; run mode 2 comes from
    // the "sepmsg" loaded at the start.
    EXPECT_EQ(o.ViewProfile->RunMode, 2);
    EXPECT_EQ(o.MarkProfile.get(), marks);
  }
}
