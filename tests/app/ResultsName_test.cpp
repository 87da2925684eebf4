#include "app/internal/ResultsName.h"

#include <gtest/gtest.h>

#include "TempEnv.h"
#include "util/TextTools.h"

namespace nimbrel {
namespace {

TUserSettings Person(std::string last, std::string first, std::string patr) {
  TUserSettings u;
  u.LastName = std::move(last);
  u.FirstName = std::move(first);
  u.Patronymic = std::move(patr);
  return u;
}

TEST(ResultsNameTest, BaseNames) {
  struct {
    std::string date;
    TUserSettings user;
    std::string test, expected;
  } cases[] = {
      {"23.12.2008", Person("S", "F", "P"), "Algebra", "(23.12.2008)_S F P_Algebra"},
      {"23.12.2008", Person("", "", ""), "Algebra", "(23.12.2008)_Algebra"},
      {"23.12.2008", Person("", "F", ""), "Algebra", "(23.12.2008)_F_Algebra"},
      {"12/23/2008", Person("A\\B/C", " Иван ", "\t"), "x:y*?", "(12_23_2008)_A_B_C  Иван_x_y__"},
      {"23.12.2008", Person("<a>|\"b\"", "c", "d"), "T\x01", "(23.12.2008)__a___b_ c d_T_"},
      // DEL and the C1 controls are control characters too; a byte that is not UTF-8
      // is shown as U+FFFD, as on the pages.
      {"23.12.2008", Person("A\x7F", "B\xC2\x85", "C"), "T\xC2\x9F", "(23.12.2008)_A_ B_ C_T_"},
      {"23.12.2008", Person("S\xFF", "F", ""), "T", "(23.12.2008)_S\xEF\xBF\xBD F_T"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeResultsBaseName(c.date, c.user, c.test), c.expected);
}

TEST(ResultsNameTest, ALongNameIsCutToFitAFileName) {
  std::string test;
  for (int i = 0; i < 150; ++i)
    test += "Я";  // two bytes each
  // 37 bytes before the test's name, so the limit falls inside a letter.
  std::string name = MakeResultsBaseName("23.12.2008", Person("Иванов", "Иван", "P"), test);
  const std::string head = "(23.12.2008)_Иванов Иван P_";
  ASSERT_EQ(head.size(), 37u);
  EXPECT_EQ(name.size(), kMaxResultsBaseName - 1);
  EXPECT_EQ(name.substr(0, head.size()), head);
  EXPECT_EQ(FromCodePoints(ToCodePoints(name)), name);  // no letter cut in half
  // The longest free name still fits.
  EXPECT_LE(name.size() + std::string("_999999.qlm").size(), 255u);
}

TEST(ResultsNameTest, Folders) {
  EXPECT_EQ(ResolveResultsFolder("#", "/opt/player/"), "/opt/player");
  EXPECT_EQ(ResolveResultsFolder("/srv/results/", "/p/"), "/srv/results");
  EXPECT_EQ(ResolveResultsFolder("/srv/results\\", "/p/"), "/srv/results");
  EXPECT_EQ(ResolveResultsFolder("/srv/results", "/p/"), "/srv/results");
  // A relative folder is the program folder's, wherever the copy was started from.
  EXPECT_EQ(ResolveResultsFolder("results/", "/p/"), "/p/results");
  EXPECT_EQ(ResolveResultsFolder("../shared", "/opt/player/"), "/opt/player/../shared");
}

TEST(ResultsNameTest, FreeNamesCountUp) {
  testing::TTempEnv env;
  std::string stem = env.Root + "/(1.1.2024)_Test";
  EXPECT_EQ(FirstFreeResultsPath(stem), stem + ".qlm");
  testing::TTempEnv::Write(stem + ".qlm", "");
  EXPECT_EQ(FirstFreeResultsPath(stem), stem + "_1.qlm");
  testing::TTempEnv::Write(stem + "_1.qlm", "");
  EXPECT_EQ(FirstFreeResultsPath(stem), stem + "_2.qlm");
}

}  // namespace
}  // namespace nimbrel
