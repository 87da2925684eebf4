/*
 * Holds the display switches of the player settings and turns them into stylesheet parameter
 * lines. Three tables give each switch its name, caption and default; the TViewProfile constructor
 * copies them into the run, end and report groups, LoadFromElement may then replace the values
 * from XML, and GetParams writes them out. In the XML a switch is on when an element of its name
 * is present, whatever that element contains. The table order decides the order of the output
 * lines.
 */
#include "package/ViewProfile.h"

#include <libxml/tree.h>

#include <stdexcept>

#include "package/internal/XmlText.h"
#include "util/Errors.h"

namespace nimbrel {
namespace {

// The name is both the XML element that ReadFrom looks for and the parameter that AddParams
// writes, so renaming a switch changes both formats.
struct SwitchDef {
  const char* name;
  const char* caption;
  bool value;
};

// The last field is the state until a style-params element is read; after that, a switch missing
// there is off even if it is true here.
constexpr SwitchDef kRunSwitches[] = {
    {"run-section-name", "Выводить название секции", false},
    {"run-question-info", "Информация о пройденных вопросах", true},
    {"run-section-info", "Информация о пройденных секциях", false},
    {"run-rating-info", "Информация о набранных баллах", true},
    {"run-time-left", "Информация об оставшемся времени", true},
};
constexpr SwitchDef kEndSwitches[] = {
    {"end-question-info", "Информация о пройденных вопросах", true},
    {"end-section-info", "Информация о пройденных секциях", false},
    {"end-rating-info", "Информация о набранных баллах", true},
    {"end-time-info", "Информация о затраченном времени", true},
    {"end-mark", "Выводить оценку", true},
};
constexpr SwitchDef kReportSwitches[] = {
    {"rep-question-info", "Информация о пройденных вопросах", true},
    {"rep-section-info", "Информация о пройденных секциях", false},
    {"rep-rating-info", "Информация о набранных баллах", true},
    {"rep-time-info", "Информация о затраченном времени", true},
    {"rep-mark", "Выводить оценку", true},
    {"rep-insect-question-info", "Информация о пройденных вопросах в секции", false},
    {"rep-insect-rating-info", "Информация о набранных баллах за секцию", false},
    {"rep-insect-mark", "Выводить оценку за секцию", false},
    {"rep-right-answer", "Выводить правильные ответы", true},
};

template <size_t N>
void Fill(TSOViewSettings& group, const SwitchDef (&defs)[N]) {
  for (const SwitchDef& d : defs)
    group.AddElement(d.name, d.caption)->Value = d.value;
}

void AddParams(const TSOViewSettings& group, TLineList& list) {
  for (int32_t i = 0; i < group.Elements.Count(); ++i) {
    const TSOSetElement* e = group.Elements.Items(i);
    list.Add(e->Name + (e->Value ? "=1" : "=0"));
  }
}

}  // namespace

int32_t TSOElementList::Add(std::unique_ptr<TSOSetElement> element) {
  items_.push_back(std::move(element));
  return Count() - 1;
}

TSOSetElement* TSOElementList::Items(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(i);
  return items_[static_cast<size_t>(i)].get();
}

TSOSetElement* TSOViewSettings::AddElement(const std::string& name, const std::string& caption) {
  auto element = std::make_unique<TSOSetElement>();
  element->Name = name;
  element->Caption = caption;
  // The pointer stays valid when the list grows, because the vector holds unique_ptr and only
  // those move.
  return Elements.Items(Elements.Add(std::move(element)));
}

void TSOViewSettings::ReadFrom(const _xmlNode* node) {
  for (int32_t i = 0; i < Elements.Count(); ++i) {
    TSOSetElement* e = Elements.Items(i);
    e->Value = xmltext::FirstChildElement(node, e->Name) != nullptr;
  }
}

TViewProfile::TViewProfile() {
  Fill(RunSettings, kRunSwitches);
  Fill(EndSettings, kEndSwitches);
  Fill(ReportSettings, kReportSwitches);
}

void TViewProfile::LoadFromElement(const _xmlNode* element) {
  if (!element || element->type != XML_ELEMENT_NODE ||
      xmltext::QualifiedName(element) != "view-profile")
    throw std::runtime_error("Документ XML не является документом профиля отображения");
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    std::string name = xmltext::QualifiedName(c);
    // This element sets all four fields: a missing flag element gives false, although ShowResults
    // and ShowReport start as true.
    if (name == "base-params") {
      AllowQuestionSkip = xmltext::FirstChildElement(c, "allow-question-skip") != nullptr;
      ShowResults = xmltext::FirstChildElement(c, "show-results") != nullptr;
      ShowReport = xmltext::FirstChildElement(c, "show-report") != nullptr;
      // Reset first, so that a missing test-run-mode or any text other than sepmsg and list means
      // mode 0.
      RunMode = 0;
      if (const xmlNode* mode = xmltext::FirstChildElement(c, "test-run-mode")) {
        std::string text = xmltext::NormalizedText(mode);
        if (text == "sepmsg")
          RunMode = 2;
        else if (text == "list")
          RunMode = 1;
      }
    } else if (name == "style-params") {
      // All three groups look in the same element, told apart by the run-, end- and rep- name
      // prefixes; without a style-params element the defaults stay.
      RunSettings.ReadFrom(c);
      EndSettings.ReadFrom(c);
      ReportSettings.ReadFrom(c);
    }
  }
}

void TViewProfile::GetParams(TLineList& list) const {
  list.Clear();
  list.Add(AllowQuestionSkip ? "skipbtn=1" : "skipbtn=0");
  AddParams(RunSettings, list);
  AddParams(EndSettings, list);
  AddParams(ReportSettings, list);
}

}  // namespace nimbrel
