#pragma once
// The question and answer model shared by the five question kinds, the
// question list, the question body and the registry of question kinds.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/IntegerList.h"
#include "util/LineList.h"
#include "util/TestObject.h"

namespace nimbrel {

// The kind codes of the five question kinds. The registry takes any int32 code, so its
// operations keep the plain number; KindCode gives it.
enum class TQuestionKind : int32_t { Single = 0, Check = 1, Text = 2, Number = 3, Box = 4 };
constexpr int32_t KindCode(TQuestionKind kind) {
  return static_cast<int32_t>(kind);
}

class TAnswer {
 public:
  TAnswer() = default;
  virtual ~TAnswer() = default;
  TAnswer(const TAnswer&) = delete;
  TAnswer& operator=(const TAnswer&) = delete;

  int32_t Rating = 0;
  std::string Text;   // the answer's body as markup
  std::string Input;  // what the test taker gave
  bool Placed = false;
  std::string Right;  // the right attribute as written

  // Stores the right attribute; the number and text kinds also compile it (and may fail).
  virtual void SetRight(const std::string& text) { Right = text; }
  // Text holds a character other than blank, tab, CR and LF.
  bool HasText() const;

  // The virtual constructor of plain answers.
  static std::unique_ptr<TAnswer> Create();
};

// What the virtual constructor of an answer kind stands for.
using TAnswerClass = std::unique_ptr<TAnswer> (*)();

class TAnswerList {
 public:
  int32_t Add(std::unique_ptr<TAnswer> answer);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the list fails with EListError.
  TAnswer& Item(int32_t i) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TAnswer>> items_;
};

class TQuestContentItem {
 public:
  virtual ~TQuestContentItem() = default;
};

class TStrItm : public TQuestContentItem {
 public:
  explicit TStrItm(std::string text) : Text(std::move(text)) {}
  std::string Text;  // a piece of the body as markup
};

class TAnswLinkItm : public TQuestContentItem {
 public:
  explicit TAnswLinkItm(int32_t answerIndex) : AnswerIndex(answerIndex) {}
  int32_t AnswerIndex;  // the answer number placed here
};

class TQuestionContent {
 public:
  // Appends to a text item that ends the content, else adds a new one; its position.
  int32_t AddText(const std::string& text);
  int32_t AddAnswerLink(int32_t answerNumber);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TQuestContentItem& Item(int32_t i) const;
  // The text items in order, answer links left out.
  std::string PlainText() const;

 private:
  std::vector<std::unique_ptr<TQuestContentItem>> items_;
};

using TAttributePairs = std::vector<std::pair<std::string, std::string>>;

class TQuestion : public TTestObject {
 public:
  TQuestion();

  bool RandomOrder = false;
  bool FreeFormat = false;
  TAnswerList Answers;
  TQuestionContent Content;
  TIntegerList Order;  // answer numbers in display order
  int32_t Number = 0;  // display number; 0 until first shown in a run
  uint8_t TextPlacement = 2;
  uint8_t Layout = 0;
  bool Drawn = false;
  bool ShowRightAnswers = false;
  int32_t FixedRating = -1;  // -1: rated answer by answer

  void Evaluate(int32_t& rating, bool& complete) override;
  int32_t Prepare() override;
  void WriteDetails(TLineList& lines) override;

  virtual bool GetInputAttributes(TAttributePairs& pairs) = 0;
  virtual bool GetInputContent(TLineList& lines) = 0;
  virtual std::string GetTypeName() const = 0;
  virtual int32_t GetKindCode() const = 0;
  virtual TAnswerClass GetAnswerClass() const = 0;
  virtual int32_t CalcMaxRating() = 0;
  virtual void CheckRight(bool& right, bool& complete) = 0;
  virtual void CalcRating(int32_t& rating, bool& complete) = 0;

  // Creates an answer of the kind's class, appends it and, in free format, links it into the body.
  TAnswer& NewAnswer();
  // Stores value in the answer with that number; an unknown number is ignored.
  void SetAnswerInput(const std::string& answerNumber, const std::string& value);

  // The question-out fragment of a run page and of the report.
  void WriteForRun(TLineList& lines);
  void WriteForReport(TLineList& lines);
  void WriteQuestion(TLineList& lines, bool report);
  std::string WriteAnswerInput(int32_t answerNumber, int32_t displayNumber);
  std::string WriteAnswerOutput(int32_t answerNumber, int32_t displayNumber);
  std::string RightAttributes(int32_t answerNumber);
  void WriteQuestionText(TLineList& lines);

 protected:
  // The sum of every answer's Rating, negative ones included.
  int32_t SumOfAnswerRatings() const;
  // The rules of the kinds whose answers are blanks: fits(answer, unusable) tells whether
  // the blank's input is right and sets unusable when the input leaves the question
  // incomplete, which ends the examination (and, when rating, voids the sum).
  template <class Fits>
  void CheckBlanks(Fits fits, bool& right, bool& complete) const;
  template <class Fits>
  void RateBlanks(Fits fits, int32_t& rating, bool& complete) const;
};

template <class Fits>
void TQuestion::CheckBlanks(Fits fits, bool& right, bool& complete) const {
  right = true;
  complete = false;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    bool unusable = false;
    if (!fits(Answers.Item(i), unusable)) right = false;
    if (unusable) return;
  }
  complete = true;
}

template <class Fits>
void TQuestion::RateBlanks(Fits fits, int32_t& rating, bool& complete) const {
  rating = 0;
  complete = false;
  int64_t sum = 0;
  for (int32_t i = 0; i < Answers.Count(); ++i) {
    const TAnswer& answer = Answers.Item(i);
    bool unusable = false;
    if (fits(answer, unusable)) sum += answer.Rating;
    if (unusable) return;
  }
  rating = ClampRating(sum);
  complete = true;
}

// What the virtual constructor of a question kind stands for.
using TQuestionClass = std::unique_ptr<TQuestion> (*)();

class TQuestionList {
 public:
  explicit TQuestionList(bool ownsQuestions = true) : OwnsQuestions(ownsQuestions) {}
  ~TQuestionList() { Clear(); }
  TQuestionList(const TQuestionList&) = delete;
  TQuestionList& operator=(const TQuestionList&) = delete;

  // When true, Clear and Delete destroy the questions they remove.
  bool OwnsQuestions;

  int32_t Add(TQuestion* question);
  void Insert(int32_t position, TQuestion* question);
  void Delete(int32_t position);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the list fails with EListError.
  TQuestion* Item(int32_t i) const;
  // A decimal reference n gives n - 1 when 1 <= n <= Count, else -1; otherwise the first exact id.
  int32_t Find(const std::string& reference) const;

 private:
  std::vector<TQuestion*> items_;
};

class TQuestionManager {
 public:
  int32_t RegisterKind(TQuestionClass questionClass, int32_t kindCode);
  // The last class registered under the code, or nullptr.
  TQuestionClass FindKind(int32_t kindCode) const;

 private:
  std::vector<std::pair<TQuestionClass, int32_t>> entries_;
};

// The registry of the program, holding the five kinds.
TQuestionManager& QuestionManager();

}  // namespace nimbrel
