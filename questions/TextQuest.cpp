/*
 * Checks typed text against a pattern of literal runs and stars. SetRight compiles the right
 * attribute into Pattern; MatchAnswer then walks its elements from left to right, with p as the
 * 1-based position where the next one may begin, and FindElement places each. Pattern and input
 * both pass through Normalize, so case and outer blanks do not count. A syntax error is thrown
 * from SetRight, not during rating.
 */
#include "questions/TextQuest.h"

#include <stdexcept>

#include "util/Errors.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

constexpr char32_t kCyrillicE = U'\u0415';   // Е
constexpr char32_t kCyrillicYo = U'\u0401';  // Ё

// The text as the matcher sees it: trimmed, in upper case, as code points.
std::u32string Normalize(const std::string& text) {
  return ToCodePoints(UpperCase(Trim(text)));
}

const TMask& EmptyMask() {
  // Has no elements, so an answer that is not a TTextAnswer accepts any input that is not blank.
  static const TMask mask;
  return mask;
}

}  // namespace

const TMaskItem& TMaskStr::Item(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return items_[i];
}

const TMaskElement& TMask::Element(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return elements_[i];
}

bool RunMatchesAt(const TMaskStr& run, const std::u32string& s, int32_t p) {
  const int32_t length = static_cast<int32_t>(s.size());
  const int32_t last = run.Count() - 1;
  for (int32_t k = 0; k <= last; ++k) {
    if (p + k < 1 || p + k > length) return false;
    const char32_t c = s[p + k - 1];
    const TMaskItem& item = run.Item(k);
    if (!(item.Char == c || item.IsAny || (c == kCyrillicE && item.Char == kCyrillicYo)))
      return false;
    if (p + k == length) return k == last;
  }
  return true;
}

int32_t TMask::FindElement(int32_t i, const std::u32string& s, int32_t p) const {
  const TMaskElement& element = Element(i);
  // A star takes no characters itself; the run after it searches forward from p and so skips what
  // the star covers.
  if (element.IsStar) return p;
  const int32_t length = static_cast<int32_t>(s.size());
  const int32_t d = element.Chars.Count();
  const bool lastElement = i == Count() - 1;
  for (int32_t pos = p;; ++pos) {
    if (length - pos + 1 < d) return 0;
    if (!RunMatchesAt(element.Chars, s, pos)) continue;
    // The first element must stand at the start, the last one at the end.
    if (i == 0 && pos != 1) return 0;
    // A middle run takes its first place, which leaves the most text for later ones. The last run
    // searches on until it ends the text: for "\*AB" on "ABAB", position 1 fits but ends at 2, so
    // 3 is returned.
    if (!lastElement) return pos;
    if (pos + d - 1 == length) return pos;
  }
}

std::unique_ptr<TAnswer> TTextAnswer::Create() {
  return std::make_unique<TTextAnswer>();
}

void TTextAnswer::SetRight(const std::string& text) {
  Right = text;
  const std::u32string s = Normalize(text);
  Pattern.Clear();
  bool afterStar = false;
  TMaskStr* run = nullptr;
  // run is null at the start and after a star, so the next character opens a new element. The
  // reference behind it stays valid because a deque does not move its elements on emplace_back.
  auto addItem = [&]() -> TMaskItem& {
    if (!run) run = &Pattern.AddElement().Chars;
    afterStar = false;
    return run->AddItem();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'\\') {
      addItem().Char = s[i];
      continue;
    }
    if (i + 1 == s.size())
      throw std::runtime_error("Ошибка в синтаксисе. Ожидается символ после \\");
    const char32_t d = s[++i];
    if (d == U'*') {
      // Neighbouring stars merge, so "A\*\*B" compiles to run, star, run.
      if (!afterStar) {
        afterStar = true;
        run = nullptr;
        Pattern.AddElement().IsStar = true;
      }
    } else if (d == U'?') {
      addItem().IsAny = true;
    } else if (d == U'\\') {
      addItem().Char = U'\\';
    } else {
      throw std::runtime_error("Ошибка в синтаксисе. Недопустимый символ \\" +
                               FromCodePoints(std::u32string(1, d)));
    }
  }
}

std::unique_ptr<TQuestion> TTextQuest::Create() {
  return std::make_unique<TTextQuest>();
}

int32_t TTextQuest::CalcMaxRating() {
  return SumOfAnswerRatings();
}

bool TTextQuest::MatchAnswer(const TAnswer& answer, bool& empty) const {
  empty = false;
  const std::u32string s = Normalize(answer.Input);
  if (s.empty()) {
    empty = true;
    return false;
  }
  auto* text = dynamic_cast<const TTextAnswer*>(&answer);
  const TMask& pattern = text ? text->Pattern : EmptyMask();
  int32_t p = 1;
  for (int32_t i = 0; i < pattern.Count(); ++i) {
    p = pattern.FindElement(i, s, p);
    if (p == 0) return false;
    // A star has no Chars, so p stays. Matching "A\*B" on "AXB" moves p from 1 to 2, keeps 2 for
    // the star and finds B at 3.
    p += pattern.Element(i).Chars.Count();
  }
  return true;
}

// A blank left empty makes the question incomplete.
void TTextQuest::CheckRight(bool& right, bool& complete) {
  CheckBlanks([this](const TAnswer& a, bool& empty) { return MatchAnswer(a, empty); }, right,
              complete);
}

void TTextQuest::CalcRating(int32_t& rating, bool& complete) {
  RateBlanks([this](const TAnswer& a, bool& empty) { return MatchAnswer(a, empty); }, rating,
             complete);
}

void RegisterTextQuest(TQuestionManager& manager) {
  manager.RegisterKind(&TTextQuest::Create, KindCode(TQuestionKind::Text));
}

}  // namespace nimbrel
