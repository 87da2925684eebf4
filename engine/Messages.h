#pragma once
// Messages shown after a question or a section in the mode "stepmsg".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/IntegerList.h"
#include "util/LineList.h"
#include "util/TestObject.h"

namespace nimbrel {

class TTestDoc;

// What a message is aimed at. Scoped, so it never passes for a number; the enumerators are
// still named unqualified.
enum class TTargetKind : int32_t { tkSection = 0, tkQuestion = 1 };
using enum TTargetKind;

class TTestMessage {
 public:
  explicit TTestMessage(TTestDoc* test = nullptr) : Test(test) {}
  TTestMessage(const TTestMessage&) = delete;
  TTestMessage& operator=(const TTestMessage&) = delete;

  TTargetKind TargetKind = tkSection;
  std::string Text;     // markup, written into the page unchanged
  TIntegerList Ids;     // target positions; empty: every target of the kind
  TIntegerList Levels;  // result levels; empty: every level
  TTestDoc* Test;       // the owning test; not owned

  // 0 when the message does not fit; 2 open, 3 naming target or level, 4 naming both.
  int32_t Score(const TTestObject& target) const;
  void WriteMessage(TLineList& lines) const;
};

class TMessagesList {
 public:
  int32_t Add(std::unique_ptr<TTestMessage> message);
  // A position outside 0 .. Count fails with EListError.
  void Insert(int32_t position, std::unique_ptr<TTestMessage> message);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the list fails with EListError.
  TTestMessage* Items(int32_t i) const;
  // The best-scoring message (score 2 at least; the last of equal scores), or nullptr.
  TTestMessage* FindFor(const TTestObject& target) const;

 private:
  std::vector<std::unique_ptr<TTestMessage>> items_;
};

}  // namespace nimbrel
