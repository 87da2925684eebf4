#pragma once
// The text question: each answer is a blank whose typed text must fit a pattern.
#include <deque>
#include <string>

#include "questions/Question.h"

namespace nimbrel {

// One character of a literal run: a fixed code point, or any one character.
struct TMaskItem {
  bool IsAny = false;
  char32_t Char = 0;  // 0 when IsAny
};

class TMaskStr {
 public:
  // The new item, appended; references stay valid as items are added.
  TMaskItem& AddItem() { return items_.emplace_back(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the run fails with EListError.
  const TMaskItem& Item(int32_t i) const;

 private:
  std::deque<TMaskItem> items_;
};

class TMaskElement {
 public:
  TMaskStr Chars;       // the literal run; empty for a star
  bool IsStar = false;  // any sequence of characters, also an empty one
};

// A compiled pattern: stars and literal runs alternating.
class TMask {
 public:
  TMaskElement& AddElement() { return elements_.emplace_back(); }
  void Clear() { elements_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(elements_.size()); }
  // A position outside the pattern fails with EListError.
  const TMaskElement& Element(int32_t i) const;

  // Where element i is placed in s from the 1-based position p on, or 0 when it cannot be.
  int32_t FindElement(int32_t i, const std::u32string& s, int32_t p) const;

 private:
  std::deque<TMaskElement> elements_;
};

// The run matches s at the 1-based position p (enough characters remain from p on).
// A pattern's Ё also accepts Е, not the other way round.
bool RunMatchesAt(const TMaskStr& run, const std::u32string& s, int32_t p);

class TTextAnswer : public TAnswer {
 public:
  static std::unique_ptr<TAnswer> Create();

  TMask Pattern;

  // Compiles the pattern: trimmed, upper case; "\*" any sequence, "\?" any character,
  // "\\" a backslash. A failure leaves the pattern partly built.
  void SetRight(const std::string& text) override;
};

class TTextQuest : public TQuestion {
 public:
  static std::unique_ptr<TQuestion> Create();

  bool GetInputAttributes(TAttributePairs&) override { return false; }
  bool GetInputContent(TLineList&) override { return false; }
  std::string GetTypeName() const override { return "text"; }
  int32_t GetKindCode() const override { return KindCode(TQuestionKind::Text); }
  TAnswerClass GetAnswerClass() const override { return &TTextAnswer::Create; }
  int32_t CalcMaxRating() override;
  void CheckRight(bool& right, bool& complete) override;
  void CalcRating(int32_t& rating, bool& complete) override;

  // The answer's input fits its pattern; empty tells an input that is blank.
  bool MatchAnswer(const TAnswer& answer, bool& empty) const;
};

void RegisterTextQuest(TQuestionManager& manager);

}  // namespace nimbrel
