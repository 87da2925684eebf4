/*
 * Checks how a view-profile element sets the run mode, the base switches and the display switches,
 * and how these come out as an ordered list of key=value parameters. Load parses a text and passes
 * its root element to the profile, and Params turns the profile into one string, so a single
 * comparison covers the whole list and its order. The rule behind most cases is that a group
 * element which is present sets its whole group anew, while an absent group keeps its values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

#include "package/ViewProfile.h"
#include "package/internal/XmlText.h"
#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {

using DocPtr = xml::TDocPtr;

// Loads `xml` (a view-profile element) into `profile`.
void Load(TViewProfile& profile, const std::string& xml) {
  DocPtr doc(xmltext::ParseSafely(xml));
  // A fatal assertion leaves only this helper, not the calling test, which then goes on with the
  // profile as it was.
  ASSERT_TRUE(doc) << xml;
  profile.LoadFromElement(xmlDocGetRootElement(doc.get()));
}

std::string Params(const TViewProfile& profile) {
  TLineList list;
  // The expected texts lack this entry, so the comparisons hold only if GetParams empties the list
  // before filling it.
  list.Add("stale");
  profile.GetParams(list);
  return list.Text();
}

// The order is part of the expectation: skipbtn first, then five run-, five end- and nine rep-
// switches, twenty in all, each line ended by CR LF.
const char* kDefaultParams =
    "skipbtn=0\r\nrun-section-name=0\r\nrun-question-info=1\r\nrun-section-info=0\r\n"
    "run-rating-info=1\r\nrun-time-left=1\r\nend-question-info=1\r\nend-section-info=0\r\n"
    "end-rating-info=1\r\nend-time-info=1\r\nend-mark=1\r\nrep-question-info=1\r\n"
    "rep-section-info=0\r\nrep-rating-info=1\r\nrep-time-info=1\r\nrep-mark=1\r\n"
    "rep-insect-question-info=0\r\nrep-insect-rating-info=0\r\nrep-insect-mark=0\r\n"
    "rep-right-answer=1\r\n";

}  // namespace

TEST(ViewProfile, DefaultsGiveTwentyParametersInOrder) {
  TViewProfile profile;
  EXPECT_EQ(Params(profile), kDefaultParams);
  EXPECT_EQ(profile.RunMode, 0);
  EXPECT_FALSE(profile.AllowQuestionSkip);
  EXPECT_TRUE(profile.ShowResults);
  EXPECT_TRUE(profile.ShowReport);
  EXPECT_EQ(profile.RunSettings.Elements.Items(0)->Caption, "Выводить название секции");
  EXPECT_EQ(profile.ReportSettings.Elements.Items(8)->Caption, "Выводить правильные ответы");
  // The nine report switches have indices 0 to 8, so 9 is the first index past the end.
  EXPECT_THROW(profile.ReportSettings.Elements.Items(9), std::out_of_range);
}

// Once base-params is present, a switch is on only if its element is there, so results and report
// lose their default of true. The element's text does not matter: allow-question-skip holding 0
// still switches skipping on. The mode name is trimmed but compared with letter case, and an
// unknown name such as "List" gives 0.
TEST(ViewProfile, BaseParams) {
  struct Case {
    const char* baseParams;
    int runMode;
    bool skip, results, report;
  } cases[] = {
      {"<test-run-mode>list</test-run-mode>", 1, false, false, false},
      {"<test-run-mode> list </test-run-mode>", 1, false, false, false},
      {"<test-run-mode>sepmsg</test-run-mode><show-report/>", 2, false, false, true},
      {"<test-run-mode>stepmsg</test-run-mode>", 0, false, false, false},
      {"<test-run-mode>List</test-run-mode>", 0, false, false, false},
      {"<test-run-mode>step</test-run-mode><show-results/>", 0, false, true, false},
      {"<allow-question-skip>0</allow-question-skip>", 0, true, false, false},
      {"", 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseParams);
    TViewProfile profile;
    Load(profile, std::string("<view-profile><base-params>") + c.baseParams +
                      "</base-params></view-profile>");
    EXPECT_EQ(profile.RunMode, c.runMode);
    EXPECT_EQ(profile.AllowQuestionSkip, c.skip);
    EXPECT_EQ(profile.ShowResults, c.results);
    EXPECT_EQ(profile.ShowReport, c.report);
    // "skipbtn=0" is nine characters long, so this cuts out just the first parameter.
    EXPECT_EQ(Params(profile).substr(0, 9), c.skip ? "skipbtn=1" : "skipbtn=0");
  }
}

// A later group replaces an earlier one of the same name and is not merged with it. The second
// base-params names no mode, so the run mode falls back from 1 to 0, and run-section-name from the
// first style-params is off again. The 0 inside rep-insect-mark does not switch it off.
TEST(ViewProfile, LastBaseAndStyleParamsDecide) {
  TViewProfile profile;
  Load(profile,
       "<view-profile><base-params><test-run-mode>list</test-run-mode></base-params>"
       "<style-params><run-section-name/></style-params><other/>"
       "<base-params><show-report/><allow-question-skip/></base-params>"
       "<style-params><rep-insect-mark>0</rep-insect-mark><end-mark/></style-params>"
       "</view-profile>");
  EXPECT_EQ(profile.RunMode, 0);
  EXPECT_TRUE(profile.ShowReport);
  EXPECT_EQ(Params(profile),
            "skipbtn=1\r\nrun-section-name=0\r\nrun-question-info=0\r\nrun-section-info=0\r\n"
            "run-rating-info=0\r\nrun-time-left=0\r\nend-question-info=0\r\nend-section-info=0\r\n"
            "end-rating-info=0\r\nend-time-info=0\r\nend-mark=1\r\nrep-question-info=0\r\n"
            "rep-section-info=0\r\nrep-rating-info=0\r\nrep-time-info=0\r\nrep-mark=0\r\n"
            "rep-insect-question-info=0\r\nrep-insect-rating-info=0\r\nrep-insect-mark=1\r\n"
            "rep-right-answer=0\r\n");
}

TEST(ViewProfile, EmptyStyleParamsTurnsEverySwitchOff) {
  TViewProfile profile;
  Load(profile, "<view-profile><style-params/></view-profile>");
  TLineList list;
  profile.GetParams(list);
  ASSERT_EQ(list.Count(), 20);
  // Starts at 1 because entry 0 is skipbtn, which belongs to base-params and not to the style
  // switches.
  for (int i = 1; i < list.Count(); ++i)
    EXPECT_EQ(list.Item(i).back(), '0') << list.Item(i);
  EXPECT_TRUE(profile.ShowReport);
}

// The profile is first moved away from its defaults, so a load that reset it would show. A
// prefixed view-profile in a namespace is refused like a wrong name, even though its local name
// fits.
TEST(ViewProfile, WrongNameFailsAndEmptyElementChangesNothing) {
  TViewProfile profile;
  Load(profile,
       "<view-profile><base-params><test-run-mode>list</test-run-mode>"
       "<allow-question-skip/></base-params></view-profile>");
  const std::string before = Params(profile);
  for (const char* xml : {"<mark-profile><base-params/></mark-profile>",
                          "<x:view-profile xmlns:x='urn:x'><base-params/></x:view-profile>"}) {
    EXPECT_THAT([&] { Load(profile, xml); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    "Документ XML не является документом профиля отображения"))
        << xml;
  }
  // Neither group is present, so both keep what was loaded before, including run mode 1.
  Load(profile, "<view-profile/>");
  EXPECT_EQ(Params(profile), before);
  EXPECT_EQ(profile.RunMode, 1);
}
