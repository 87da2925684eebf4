#pragma once
// The common base of the test, its sections and its questions.
#include <cstdint>
#include <string>

#include "util/LineList.h"

namespace nimbrel {

class TMarkProfile;

enum TResultLevel : int32_t { rlGood = 0, rlMiddle = 1, rlBad = 2 };

// Rating as a whole percentage of the maximum, halves to the even neighbour; 0 when max is 0.
int32_t CalcPercent(int32_t rating, int32_t maxRating);

// A sum of ratings, taken in 64 bits, held within the int32 range.
int32_t ClampRating(int64_t sum);

class TTestObject;

// The container that sums an object's rating (a question's section, a section's test); told
// when the object's inputs change, so it rates only what changed instead of everything.
class TChangeListener {
 public:
  virtual void MemberChanged(TTestObject& member) = 0;

 protected:
  ~TChangeListener() = default;
};

class TTestObject {
 public:
  TTestObject() = default;
  virtual ~TTestObject() = default;
  TTestObject(const TTestObject&) = delete;
  TTestObject& operator=(const TTestObject&) = delete;

  std::string Id;
  bool Complete = false;
  int32_t MaxRating = 0;
  int32_t Rating = 0;
  int32_t Index = 0;
  int32_t InPercent = 0;
  const TMarkProfile* MarkProfile = nullptr;  // not owned
  std::string Mark;
  // Kept by the container: where changes are told, whether one is waiting, and what the
  // object added to the container's sums when it was last rated.
  TChangeListener* Container = nullptr;  // not owned
  bool ChangePending = false;
  bool SummedComplete = false;
  int32_t SummedRating = 0;

  virtual void Evaluate(int32_t& rating, bool& complete) = 0;
  virtual int32_t Prepare() = 0;
  virtual void WriteDetails(TLineList& lines) = 0;

  // Not complete, rating, percentage and mark cleared, maximum from Prepare.
  void Reset();
  void Update();
  void WriteSummary(TLineList& lines);
  int32_t ResultLevel() const;
  // Tells the container that the rating must be taken anew at its next update.
  void NotifyChanged();
};

// Writes "<name>", value, "</name>" as three lines.
void WriteValueElement(TLineList& lines, const std::string& name, const std::string& value);
void WriteValueElement(TLineList& lines, const std::string& name, int32_t value);

}  // namespace nimbrel
