/*
 * Checks how text sent back by a page becomes commands, fields and answers. The steps are tested
 * separately: a target yields a command name, a field splits into name and value, raw bytes become
 * document text, and a field list becomes a TTestInput.
 */
#include "app/internal/FormInput.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

constexpr const char* kPrefix = "http://cmd.invalid";

TEST(FormInputTest, CommandNames) {
  struct {
    const char* target;
    std::optional<std::string> name;
  } cases[] = {
      {"http://cmd.invalid/runtest", "runtest"},
      {"http://cmd.invalid/runtest/x", "runtest/x"},
      {"http://cmd.invalid", ""},
      {"http://cmd.invalid/", ""},
      {"http://cmd.invalidXlastreport", "lastreport"},
      {"HTTP://cmd.invalid/runtest", std::nullopt},
      {"https://example.org/", std::nullopt},
      {" http://cmd.invalid/runtest", std::nullopt},
  };
  // One character after the prefix is dropped whatever it is, so the X goes just as a slash would.
  // A target without the exact prefix gives nullopt, not an empty name.
  for (const auto& c : cases)
    EXPECT_EQ(CommandName(c.target, kPrefix), c.name) << c.target;
}

TEST(FormInputTest, FieldsAreSplitAtTheFirstEqualsSignAndLookedUpWithoutCase) {
  TFieldList fields = {"LastName=a=b", "lastname=second", "flag", "firstname="};
  // The first match wins, and a field without a value reads the same as a missing one.
  EXPECT_EQ(FieldValue(fields, "lastname"), "a=b");
  EXPECT_EQ(FieldValue(fields, "FIRSTNAME"), "");
  EXPECT_EQ(FieldValue(fields, "flag"), "");
  EXPECT_EQ(FieldValue(fields, "missing"), "");
  EXPECT_EQ(SplitField("x=").Name, "x");
}

TEST(FormInputTest, FormTextIsDecodedIntoWhatADocumentCanHold) {
  struct {
    std::string bytes, text;
  } cases[] = {
      {"Ответ", "Ответ"},
      {"a\tb\r\nc", "a\tb\r\nc"},
      {std::string("a\0b", 3), "a\uFFFDb"},
      {"\x01\x1F", "\uFFFD\uFFFD"},
      {"x\xFFy", "x\uFFFDy"},
      {"\uFFFE\uFFFF\u007F", "\uFFFD\uFFFD\u007F"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeFormText(c.bytes), c.text) << c.bytes;
}

TEST(FormInputTest, RunPageFields) {
  TTestInput in = DecodeTestInput({"answ/4=0", "ANSW/4=2", "Answ/4=3", "answ/3/0=", "ANSW/7/1=Да",
                                   "other=1", "CMD/SKIP=x", "cmd/next=Ответить", "CMD/HELP=1"});
  // Five of the nine fields are answers. In answ/4=0 the value is the answer id and Value becomes
  // 1; in ANSW/7/1=Да the id is in the name and the value is the text.
  ASSERT_EQ(in.Answers.size(), 5u);
  EXPECT_EQ(in.Answers[0].QuestionIndex, "4");
  EXPECT_EQ(in.Answers[0].AnswerId, "0");
  EXPECT_EQ(in.Answers[0].Value, "1");
  EXPECT_EQ(in.Answers[1].AnswerId, "2");
  EXPECT_EQ(in.Answers[2].AnswerId, "3");
  EXPECT_EQ(in.Answers[3].QuestionIndex, "3");
  EXPECT_EQ(in.Answers[3].AnswerId, "0");
  EXPECT_EQ(in.Answers[3].Value, "");  // an empty blank still counts
  EXPECT_EQ(in.Answers[4].Value, "Да");
  EXPECT_EQ(in.Command, TInputCommand::Answer);  // the last button field wins

  // The reverse order gives Skip, so position decides between buttons, not rank.
  EXPECT_EQ(DecodeTestInput({"CMD/NEXT=1", "CMD/SKIP=1"}).Command, TInputCommand::Skip);
  EXPECT_EQ(DecodeTestInput({"ANSW/1=0"}).Command, TInputCommand::None);
}

}  // namespace
}  // namespace nimbrel
