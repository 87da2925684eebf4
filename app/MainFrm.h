#pragma once
// The main window of the player and its page controller: the start-up sequence,
// the pages and their order, the clock, the close rules, the commands of the pages
// and the results file. It talks to the window system only through THost.
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Host.h"
#include "app/RunJournal.h"
#include "engine/TestDoc.h"
#include "package/ExeTestOptions.h"
#include "util/LineList.h"
#include "util/XmlFold.h"
#include "util/XmlPtr.h"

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
  // READY: the page the host made ready (THost::ReadyPage).
  void ShowPage(bool ready = false);
  void RunTest();
  void Timer1Timer();
  bool ConfirmClose();

  // Commands and form input
  void DispatchCommand(const std::string& target, const TFieldList* fields);
  void ApplyRegistration(const TFieldList& fields);
  void ApplyTestInput(const TFieldList& fields);
  void ShowReportPage();

  // Results file
  // The results document, each question folded (util/XmlFold.h); the caller owns it.
  // SOURCES, when given, receives the src attributes of the folded questions; DIGEST, when
  // given, that of what the document is built from (ResultsDigest).
  xmlDocPtr BuildResultsDocument(std::vector<xml::TFoldedSource>* sources = nullptr,
                                 std::string* digest = nullptr);
  std::string ResultsBaseName();
  // Saves under a free name in the folder, else in LocalDir (the page says where); false
  // (after an error box) when neither could be written.
  bool AutoSaveResults(const std::string& folder);
  void SaveResultsAs();
  // Writes the results file at PATH, replacing a file of that name.
  void WriteResultsFile(const std::string& path);
  // Writes the results file under the first free name of FOLDER, never replacing a file,
  // even when other players save into the same folder at the same moment; the path.
  std::string WriteResultsNumbered(const std::string& folder);
  // The results archive: the results document and the pictures it names.
  std::string ResultsArchive();

  // Run journal and resume
  struct TInterruption {
    int64_t At = 0;       // the last moment the player was known to run, seconds since 1970
    int32_t Elapsed = 0;  // the run's time used then
    int64_t Down = 0;     // seconds until the player ran the attempt again
  };
  // The offer to continue an interrupted attempt, shown before the registration.
  void ShowResumePage();
  void ResumeRun();  // command "resume"
  void StartAnew();  // command "startanew"
  // The run's time used: seconds of the monotonic clock since the run (or its resumption)
  // began, plus what earlier sessions of it used.
  int32_t RunElapsed() const;
  // Non-zero when results that must be kept could be written nowhere; the journal then
  // keeps the attempt for the next start.
  int ExitCode() const { return ResultsLost ? 3 : 0; }

  static constexpr int kHeartbeatSeconds = 5;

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
  // The package's identity: the first 16 bytes of its SHA-256, hexadecimal.
  std::string TestId;
  std::vector<TInterruption> Interruptions;
  // Where the last results file went; empty before the first one.
  std::string LastResultsPath;
  bool ResultsLost = false;
  bool ResumeOffered = false;
  // The copy's seal key (crypto/Seal.h); empty when the copy carries none.
  std::string SealKey;

 private:
  const std::string& Package();
  void RemoveDtdTempFile();
  // The test's Output parsed as a document (UTF-16 with a byte-order mark, as written);
  // fails with "Cannot Parse XML". The questions of a report are folded.
  xmlDocPtr ParseOutput(std::vector<xml::TFoldedSource>* sources);

  // Journals a step (made durable first), then applies it. A step that must be recorded
  // fails, unapplied, when the journal cannot take it; others are applied anyway.
  void Step(TJournalRecord record, bool mustRecord);
  // Step for a step that must be recorded, then ShowRunPage; the record's sync overlaps
  // applying it and drawing the page, which is shown once the record is durable. When the
  // sync fails the run is rebuilt from the durable records, as before the step.
  void StepAndShow(TJournalRecord record);
  // ShowRunPage in two halves: the page drawn (whether it is the stop page), then shown.
  bool DrawRunPage();
  void ShowDrawnRunPage(bool stopPage, bool ready = false);
  // Applies a journaled step to the run; a replay and the live run go through it alike.
  void ApplyRecord(const TJournalRecord& record);
  // Replays a journal into the test; its personal data become the registration's.
  void Replay(const std::vector<TJournalRecord>& records);
  // The journals of this test in LocalDir, oldest first.
  std::vector<std::string> JournalPaths() const;
  std::unique_ptr<TRunJournal> OpenJournal(const std::string& path) const;
  // Saves every attempt left stopped and unsaved; keeps the newest running one to offer.
  void RecoverJournals();
  // Ends the replayed attempt (time-out when its time ran out while the player was down)
  // and saves it.
  void CloseInterruptedAttempt(int64_t lastWall);
  void RemoveJournal();
  // The journal ends while a results file was being given its name, and that file exists.
  bool SavedBeforeCrash(const TJournalRecord& last) const;
  // Shows the stop page and returns true when the time ran out since the last look.
  bool CatchUpClock();
  // The one place a results file is known written (the fallback says so on the page).
  void ResultsWritten(const std::string& path);
  bool SaveToLocalFolder(const std::string& reason);
  void FinishStartup();

  // The SHA-256 of everything the results document is built from: the report's lines,
  // the registration, the test's name and the interruptions.
  std::string ResultsDigest(const TLineList& report) const;

  // The results document last written to a file, kept for the report page, which usually
  // follows the save and draws the same document; taken by the next BuildResultsDocument
  // whose digest is the same. Its questions are folded: it is about the size of its text.
  struct TKeptResults {
    std::string Digest;
    xml::TDocPtr Doc;
    std::vector<xml::TFoldedSource> Sources;
  };
  std::unique_ptr<TKeptResults> keptResults_;

  THost& host_;
  const TModules& modules_;
  TResourceReader resources_;
  std::optional<std::string> package_;
  std::unique_ptr<TDtdResolver> dtdResolver_;
  std::unique_ptr<TRunJournal> journal_;
  std::vector<TJournalRecord> offered_;  // the running attempt the resume page offers
  std::string offeredPath_;
  int64_t clockStartMs_ = 0;
  int32_t clockBase_ = 0;
  int32_t lastRecorded_ = 0;
  int64_t lastWall_ = 0;
};

}  // namespace nimbrel
