#pragma once
// The main window of the player and its page controller: the start-up sequence,
// the pages and their order, the clock, the close rules, the commands of the pages
// and the results file. It talks to the window system only through THost.
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Host.h"
#include "engine/TestDoc.h"
#include "package/ExeTestOptions.h"
#include "util/LineList.h"

namespace nimbrel {

class TTestParserObj;
class TSettingsObj;
class TTransformProcessor;
class TXmlCryptManager;
class TDtdResolver;

// The four non-visual modules, created after the window (see TPlayer).
struct TModules {
  TTestParserObj* TestParserObj = nullptr;
  TSettingsObj* SettingsObj = nullptr;
  TTransformProcessor* TransformProcessor = nullptr;
  TXmlCryptManager* XmlCryptManager = nullptr;
};

// The per-copy resources (DVCF, DVCK) by name; nothing when the program carries none.
using TResourceReader = std::function<std::optional<std::string>(const std::string& name)>;

// The resources appended to the running program.
TResourceReader ProgramResources();

class TMainFrm : public THostClient {
 public:
  // FormCreate: the owned fields and the key store's name. MODULES is filled in by the
  // program entry after the window exists.
  TMainFrm(THost& host, const TModules& modules, TResourceReader resources);
  ~TMainFrm() override;
  TMainFrm(const TMainFrm&) = delete;
  TMainFrm& operator=(const TMainFrm&) = delete;

  // THostClient
  void FormShow() override;
  void FormActivate() override;
  void HotSpotClick(const std::string& target) override;
  void FormSubmit(const std::string& action, const TFieldList& fields) override;
  std::string ImageRequest(const std::string& source) override;
  void TimerTick() override { Timer1Timer(); }
  // FormClose: the close rules, then the window placement.
  bool CloseQuery() override;
  void ForcedClose() override;

  // Start-up and page flow
  void ImportKey();
  void LoadPackage();
  void ResolveDtd(std::string& name);
  void ReadPackageFile(const std::string& name, std::string& destination);
  void ApplySettings(const std::string& buffer);
  void ShowRegisterPage();
  void ShowTestHeadPage();
  void ShowRunPage();
  void ShowPage();
  void RunTest();
  void Timer1Timer();
  bool ConfirmClose();

  // Commands and form input
  void DispatchCommand(const std::string& target, const TFieldList* fields);
  void ApplyRegistration(const TFieldList& fields);
  void ApplyTestInput(const TFieldList& fields);
  void ShowReportPage();

  // Results file
  // The results document; the caller owns it.
  xmlDocPtr BuildResultsDocument();
  std::string ResultsBaseName();
  // False (after an error box) when nothing could be written.
  bool AutoSaveResults(const std::string& folder);
  void SaveResultsAs();
  void WriteResultsFile(const std::string& path);

  static constexpr const char* kCaption = "Nimbrel";
  static constexpr const char* kComponentName = "MainFrm";

  TTestDoc TestDoc;
  std::string TestName;
  std::string ImageStream;
  bool ShowPending = false;
  TExeTestOptions Options;
  TLineList StyleParams;
  std::string DtdTempFile;
  bool ResultsSaved = false;
  // The copy's seal key (crypto/Seal.h); empty when the copy carries none.
  std::string SealKey;

 private:
  const std::string& Package();
  void RemoveDtdTempFile();
  // The test's Output parsed as a document (UTF-16 with a byte-order mark, as written);
  // fails with "Cannot Parse XML".
  xmlDocPtr ParseOutput();

  THost& host_;
  const TModules& modules_;
  TResourceReader resources_;
  std::optional<std::string> package_;
  std::unique_ptr<TDtdResolver> dtdResolver_;
};

}  // namespace nimbrel
