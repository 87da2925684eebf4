#pragma once
// The view profile of the player settings: run mode, skip and report flags, and the display
// switches that become parameters of the page stylesheet.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/LineList.h"

struct _xmlNode;

namespace nimbrel {

class TSOSetElement {
 public:
  std::string Caption;  // descriptive label; the player shows none
  std::string Name;     // also the stylesheet parameter name
  bool Value = false;
};

class TSOElementList {
 public:
  int32_t Add(std::unique_ptr<TSOSetElement> element);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the list fails with EListError.
  TSOSetElement* Items(int32_t i) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TSOSetElement>> items_;
};

class TSOViewSettings {
 public:
  TSOElementList Elements;

  // Appends a switch, off, and returns it.
  TSOSetElement* AddElement(const std::string& name, const std::string& caption);
  // Every switch becomes whether `node` has a child element named after it.
  void ReadFrom(const _xmlNode* node);
};

class TViewProfile {
 public:
  TViewProfile();

  int32_t RunMode = 0;  // 0 step, 1 list, 2 step with messages
  bool AllowQuestionSkip = false;
  bool ShowResults = true;
  bool ShowReport = true;
  TSOViewSettings RunSettings;
  TSOViewSettings EndSettings;
  TSOViewSettings ReportSettings;

  // Reads a `view-profile` element; another name fails with "Документ XML не является
  // документом профиля отображения" and changes nothing.
  void LoadFromElement(const _xmlNode* element);

  // Clears `list` and fills it with the twenty "name=0|1" lines: skipbtn, then the run, end
  // and report switches in their order.
  void GetParams(TLineList& list) const;
};

}  // namespace nimbrel
