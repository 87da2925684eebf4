#pragma once
// The program entry's objects: the main window and the four modules, created in this
// order and destroyed in the reverse one.
#include <memory>
#include <optional>
#include <string>

#include "app/Host.h"
#include "app/MainFrm.h"

namespace nimbrel {

class TPlayer {
 public:
  // RESOURCES gives DVCF and DVCK; PROGRAMDIR stands for the program's folder (tests).
  explicit TPlayer(THost& host, TResourceReader resources = ProgramResources(),
                   std::optional<std::string> programDir = std::nullopt);
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  TMainFrm& MainFrm() { return *mainFrm_; }
  const TModules& Modules() const { return modules_; }

 private:
  TModules modules_;
  std::unique_ptr<TMainFrm> mainFrm_;
  std::unique_ptr<TTestParserObj> testParserObj_;
  std::unique_ptr<TSettingsObj> settingsObj_;
  std::unique_ptr<TTransformProcessor> transformProcessor_;
  std::unique_ptr<TXmlCryptManager> xmlCryptManager_;
};

}  // namespace nimbrel
