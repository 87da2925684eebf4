#pragma once
// Decoding what a page sends back: the command of a target and the fields of a form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Host.h"

namespace nimbrel {

// The command name of a target that begins with PREFIX (the pages' CommandPrefix): the
// text after the prefix and the one character after it; nothing for other targets.
std::optional<std::string> CommandName(std::string_view target, std::string_view prefix);

struct TField {
  std::string Name;   // the text before the first "="
  std::string Value;  // the text after it
};
TField SplitField(std::string_view entry);

// The value of the first field of that name (letter case ignored); empty when missing.
std::string FieldValue(const TFieldList& fields, std::string_view name);

// A form's text as the pages and documents take it: decoded from UTF-8, with U+FFFD in
// place of bytes that are not UTF-8 and of characters a document cannot hold (the control
// characters other than tab, line feed and carriage return; U+FFFE and U+FFFF), so that
// typed text can never make a page or the results unreadable.
std::string DecodeFormText(std::string_view bytes);

enum class TInputCommand { None, Answer, Skip };

struct TAnswerInput {
  std::string QuestionIndex, AnswerId, Value;
};

struct TTestInput {
  std::vector<TAnswerInput> Answers;  // in form order
  TInputCommand Command = TInputCommand::None;
};

// "ANSW/q" = a gives (q, a, "1"); "ANSW/q/a" = v gives (q, a, v); "CMD/NEXT" and
// "CMD/SKIP" set the command, the last one counting; names compare in upper case.
TTestInput DecodeTestInput(const TFieldList& fields);

}  // namespace nimbrel
