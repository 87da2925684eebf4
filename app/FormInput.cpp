/*
 * Turns the raw text of clicked links and submitted forms into command names, field values and
 * test input. A link target goes through CommandName, while form entries are cut by SplitField and
 * matched by upper-cased name, in FieldValue for one field or DecodeTestInput for a whole answer
 * page. No state is kept between calls.
 */
#include "app/internal/FormInput.h"

#include "util/TextTools.h"

namespace nimbrel {

// Nothing means the target lacks the prefix, and DispatchCommand then passes it to the host. With
// prefix "p:", "p:/resume" gives "resume".
std::optional<std::string> CommandName(std::string_view target, std::string_view prefix) {
  if (target.substr(0, prefix.size()) != prefix) return std::nullopt;
  target.remove_prefix(prefix.size());
  // The one character after the prefix, counted as a whole UTF-8 character.
  if (!target.empty()) {
    size_t n = 1;
    while (n < target.size() && (static_cast<unsigned char>(target[n]) & 0xC0) == 0x80)
      ++n;
    target.remove_prefix(n);
  }
  return std::string(target);
}

TField SplitField(std::string_view entry) {
  size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return {std::string(entry), {}};
  // Only the first "=" splits, so "a=b=c" has the value "b=c".
  return {std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1))};
}

std::string FieldValue(const TFieldList& fields, std::string_view name) {
  std::string wanted = UpperCase(name);
  for (const auto& f : fields) {
    TField field = SplitField(f);
    if (UpperCase(field.Name) == wanted) return field.Value;
  }
  return {};
}

std::string DecodeFormText(std::string_view bytes) {
  std::u32string text = ToCodePoints(bytes);
  // XML 1.0 forbids these characters, and AddTextChild puts this text into a document.
  for (char32_t& c : text)
    if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0xFFFE || c == 0xFFFF)
      c = 0xFFFD;
  return FromCodePoints(text);
}

TTestInput DecodeTestInput(const TFieldList& fields) {
  TTestInput input;
  for (const auto& f : fields) {
    TField field = SplitField(f);
    std::string name = UpperCase(field.Name);
    if (name.rfind("ANSW/", 0) == 0) {
      // "ANSW/3/b=x" yields 3, "B", "x", while "ANSW/3=b" yields 3, "b", "1".
      std::string rest = name.substr(5);
      size_t slash = rest.find('/');
      if (slash == std::string::npos)
        input.Answers.push_back({rest, field.Value, "1"});
      else
        input.Answers.push_back({rest.substr(0, slash), rest.substr(slash + 1), field.Value});
    } else if (name.rfind("CMD/", 0) == 0) {
      std::string rest = name.substr(4);
      if (rest == "NEXT")
        input.Command = TInputCommand::Answer;
      else if (rest == "SKIP")
        input.Command = TInputCommand::Skip;
    }
  }
  return input;
}

}  // namespace nimbrel
