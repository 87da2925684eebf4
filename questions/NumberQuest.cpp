/*
 * Turns what a test taker typed into a double and decides whether it lies in the range compiled
 * from an answer's right attribute. SetRight parses the range into Low and High when the attribute
 * is stored; CheckRight and CalcRating later pass InRange to the shared CheckBlanks and
 * RateBlanks, which walk the answers. Range and input both go through TextToNumber, so they follow
 * one number format.
 */
#include "questions/NumberQuest.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "util/LocaleInfo.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

const char* const kRangeSyntaxError =
    "Ошибка в сиснтаксисе. Правильный ответ должен быть задан в виде:\r\nчисло1..число2";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Copies a run of digits at i to out; false when there is none.
bool TakeDigits(std::string_view s, size_t& i, std::string& out) {
  size_t start = i;
  while (i < s.size() && IsDigit(s[i]))
    out += s[i++];
  return i > start;
}

locale_t CLocale() {
  // Created once on the first call and kept for the life of the program, so no conversion frees
  // it.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::optional<double> TextToNumber(std::string_view text) {
  const std::string s = Trim(text);
  const std::string& separator = LocaleFormats().DecimalSeparator;
  // Rebuilt in the C form for the conversion, which never looks at the process's locale.
  std::string plain;
  // With "," as the separator, " -1,5E3 " is rebuilt as "-1.5e3" and gives -1500; ",5" and "1,"
  // fail because digits must stand on both sides of the separator.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
  if (!TakeDigits(s, i, plain)) return std::nullopt;
  if (!separator.empty() && s.compare(i, separator.size(), separator) == 0) {
    i += separator.size();
    plain += '.';
    if (!TakeDigits(s, i, plain)) return std::nullopt;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
    if (!TakeDigits(s, i, plain)) return std::nullopt;
  }
  // Leftover characters reject the whole text, so "12 kg" is no number instead of 12.
  if (i != s.size()) return std::nullopt;
  double value = strtod_l(plain.c_str(), nullptr, CLocale());
  // A value too large for a double is no number.
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::unique_ptr<TAnswer> TNumberAnswer::Create() {
  return std::make_unique<TNumberAnswer>();
}

void TNumberAnswer::SetRight(const std::string& text) {
  Right = text;
  std::optional<double> low, high;
  // "1..5" gives 1 and 5, while "5.." fails because its second half is empty; a lone number
  // becomes both ends.
  size_t dots = text.find("..");
  if (dots == std::string::npos) {
    low = high = TextToNumber(text);
  } else {
    low = TextToNumber(std::string_view(text).substr(0, dots));
    high = TextToNumber(std::string_view(text).substr(dots + 2));
  }
  if (!low || !high) throw std::runtime_error(kRangeSyntaxError);
  // Low and High change only once both ends have parsed, but Right already holds the new text when
  // the exception leaves.
  Low = *low;
  High = *high;
}

std::unique_ptr<TQuestion> TNumberQuest::Create() {
  return std::make_unique<TNumberQuest>();
}

int32_t TNumberQuest::CalcMaxRating() {
  return SumOfAnswerRatings();
}

bool TNumberQuest::InRange(const TAnswer& answer, bool& notANumber) const {
  notANumber = false;
  std::optional<double> x = TextToNumber(answer.Input);
  if (!x) {
    notANumber = true;
    return false;
  }
  // An answer without a range of its own accepts exactly 0.
  double low = 0, high = 0;
  if (auto* number = dynamic_cast<const TNumberAnswer*>(&answer)) {
    low = number->Low;
    high = number->High;
  }
  return *x >= low && *x <= high;
}

// A blank that holds no number makes the question incomplete.
void TNumberQuest::CheckRight(bool& right, bool& complete) {
  CheckBlanks([this](const TAnswer& a, bool& notANumber) { return InRange(a, notANumber); }, right,
              complete);
}

void TNumberQuest::CalcRating(int32_t& rating, bool& complete) {
  RateBlanks([this](const TAnswer& a, bool& notANumber) { return InRange(a, notANumber); }, rating,
             complete);
}

void RegisterNumberQuest(TQuestionManager& manager) {
  manager.RegisterKind(&TNumberQuest::Create, KindCode(TQuestionKind::Number));
}

}  // namespace nimbrel
