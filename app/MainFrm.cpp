#include "app/MainFrm.h"

#include <dirent.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/PackagePrefetch.h"
#include "app/Settings.h"
#include "app/internal/FormInput.h"
#include "app/internal/ResultsName.h"
#include "crypto/CryptManager.h"
#include "crypto/OpenSsl.h"
#include "crypto/RecordSeal.h"
#include "crypto/Seal.h"
#include "crypto/XmlCrypt.h"
#include "package/DtdResolver.h"
#include "package/ResourceBundle.h"
#include "package/StreamZip.h"
#include "package/TestParser.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"
#include "presentation/ViewerBridge.h"
#include "util/Clock.h"
#include "util/FileTools.h"
#include "util/LocaleInfo.h"
#include "util/Random.h"
#include "util/ScopeGuard.h"
#include "util/TextTools.h"
#include "util/Tools.h"
#include "util/XmlPtr.h"

namespace nimbrel {

namespace {

constexpr const char* kCannotParse = "Cannot Parse XML";
// The report page is transformed in about this many groups of questions, of at least
// kReportGroup: each group transforms the rest of the page again.
constexpr size_t kReportGroups = 8;
constexpr size_t kReportGroup = 256;
constexpr const char* kUntitled = "Безымянный тест";
constexpr const char* kQuitRunning = "Текущий тест будет завершен!\r\nВыйти из программы?";
constexpr const char* kResultsSavedTo = "Результаты сохранены: ";
constexpr const char* kNotSaved = "Результаты тестирования не сохранены\r\nСохранить результаты?";
constexpr const char* kNoFolder = "Папка для сохранения результатов не найдена: ";
constexpr const char* kFilter = "*.qlm|*.qlm";
constexpr const char* kJournalExt = ".journal";
constexpr const char* kResumeCaption = "Продолжить прерванное тестирование";
constexpr const char* kStartAnewCaption = "Начать заново";
// The offer's look: readable on a phone and at 400 % (nothing wider than the window), large
// buttons with a strong focus ring.
constexpr const char* kResumeStyle =
    "<style>body{margin:0;padding:1rem;background:#E6E9F0;color:#000;"
    "font:1rem/1.5 Verdana,sans-serif}main{max-width:40rem;margin:0 auto}"
    "h1{font-size:1.5rem;color:#23408E;overflow-wrap:anywhere}h2{font-size:1.125rem}"
    "dd{margin:0 0 .5rem 1rem;overflow-wrap:anywhere}form{margin:1rem 0}"
    "button{min-height:44px;padding:.5rem 1.25rem;font:inherit;font-weight:bold;color:#FFF;"
    "background:#2B4A78;border:2px solid #1B3356;border-radius:6px;cursor:pointer;max-width:100%}"
    ":focus-visible{outline:3px solid #0B0C0C;box-shadow:0 0 0 6px #FFDD00}</style>";

int64_t WallNow() {
  return UnixTime();
}

// A begin time as text that reads back as the same double.
std::string ExactNumber(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

std::string LocalIsoTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

int64_t ToInt(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string Duration(int64_t seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

using xml::TDocPtr;

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// The line list's text in UTF-16 little-endian, preceded by the byte-order mark.
std::string Utf16Document(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char32_t c : ToCodePoints(utf8)) {
    auto put = [&out](uint16_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<uint16_t>(0xD800 + (c >> 10)));
      put(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(c));
    }
  }
  return out;
}

xmlNodePtr AddTextChild(xmlNodePtr parent, const char* name, const std::string& text) {
  xmlNodePtr node = xmlNewChild(parent, nullptr, X(name), nullptr);
  std::string value = DecodeFormText(text);
  if (!value.empty()) xmlNodeAddContentLen(node, X(value.c_str()), static_cast<int>(value.size()));
  return node;
}

// Whether DOC holds an element of that name anywhere: a walk of the tree, which costs less
// than setting up an XPath context at every page.
bool HasElement(xmlDocPtr doc, const char* name) {
  return !xml::EachElement(
      doc, [name](xmlNodePtr n) { return n->ns || !xmlStrEqual(n->name, X(name)); });
}

// The src attributes (of no namespace) in document order, as "//@src" finds them, those of
// folded elements among them.
std::vector<std::string> SourceAttributes(xmlDocPtr doc,
                                          const std::vector<xml::TFoldedSource>& folded) {
  std::vector<std::string> out;
  size_t fold = 0, next = 0;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  for (xmlNodePtr n = root; n; n = xml::NextBelow(n, root)) {
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (!a->ns && xmlStrEqual(a->name, X("src")))
          out.push_back(xml::Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a))));
    } else if (xml::IsFolded(n)) {
      for (; next < folded.size() && folded[next].Fold == fold; ++next)
        out.push_back(folded[next].Value);
      ++fold;
    }
  }
  return out;
}

// BOM, declaration, CR LF, root element: the results document as saved.
std::string SaveResultsDocument(xmlDocPtr doc) {
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  // The report's lines end in CR LF; the parser made them LF (a CR of the content itself
  // is written as a reference, so it survives). Written straight into OUT, so the
  // document's text is held once.
  auto write = [](void* context, const char* data, int length) {
    std::string& text = *static_cast<std::string*>(context);
    for (std::string_view rest(data, static_cast<size_t>(length)); !rest.empty();) {
      const size_t lf = rest.find('\n');
      text.append(rest.substr(0, lf));
      if (lf == std::string_view::npos) break;
      text.append("\r\n");
      rest.remove_prefix(lf + 1);
    }
    return length;
  };
  xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(write, nullptr, &out, nullptr);
  if (!buf) throw std::bad_alloc();
  xmlNodeDumpOutput(buf, doc, xmlDocGetRootElement(doc), 0, 0, nullptr);
  if (xmlOutputBufferClose(buf) < 0) throw std::bad_alloc();
  return out;
}

// A line list read as its text (every line followed by CR LF) without joining it first.
class TLineSource {
 public:
  explicit TLineSource(const std::vector<std::string>& lines) : lines_(lines) {}
  static int Read(void* context, char* buffer, int length) {
    auto& self = *static_cast<TLineSource*>(context);
    int done = 0;
    while (done < length && self.line_ < self.lines_.size()) {
      const std::string& line = self.lines_[self.line_];
      if (self.offset_ < line.size()) {
        const size_t n = std::min(line.size() - self.offset_, static_cast<size_t>(length - done));
        std::memcpy(buffer + done, line.data() + self.offset_, n);
        self.offset_ += n;
        done += static_cast<int>(n);
        continue;
      }
      buffer[done++] = "\r\n"[self.offset_ - line.size()];
      if (++self.offset_ == line.size() + 2) {
        ++self.line_;
        self.offset_ = 0;
      }
    }
    return done;
  }

 private:
  const std::vector<std::string>& lines_;
  size_t line_ = 0;
  size_t offset_ = 0;
};

}  // namespace

TResourceReader ProgramResources() {
  return [](const std::string& name) -> std::optional<std::string> {
    const std::string* data = OwnBundle().Find(name);
    if (!data) return std::nullopt;
    return *data;
  };
}

TMainFrm::TMainFrm(THost& host, const TModules& modules, TResourceReader resources)
    : host_(host), modules_(modules), resources_(std::move(resources)) {
  CryptManager().KeyStoreName = std::string(kKeyStoreName);
}

TMainFrm::~TMainFrm() {
  RemoveDtdTempFile();
}

// ---------------------------------------------------------------- start-up

void TMainFrm::FormShow() {
  ShowPending = true;
}

void TMainFrm::FormActivate() {
  if (!ShowPending) return;
  ShowPending = false;
  // The first page's stylesheet is compiled while the test is read.
  modules_.TransformProcessor->PrepareInBackground();
  modules_.TestParserObj->OnResolveDtd = [this](const std::string& dtdName) {
    std::string name = dtdName;
    ResolveDtd(name);
    return name;
  };
  ImportKey();
  LoadPackage();
  TestId = PackageIdentity(Package());
  RecoverJournals();
  if (ResumeOffered) {
    ShowResumePage();
    return;
  }
  FinishStartup();
}

void TMainFrm::FinishStartup() {
  if (Options.SaveResults)
    ShowRegisterPage();
  else
    ShowTestHeadPage();
  // Before a run has started there is nothing to save, unless an interrupted attempt could
  // be written nowhere.
  ResultsSaved = !ResultsLost;
}

void TMainFrm::ImportKey() {
  std::optional<std::string> key = resources_(kKeyResource);
  if (!key) throw std::runtime_error(kNoTestMessage);
  CryptManager().ImportProtectedKey(*key, std::string(kPassPhrase));
}

const std::string& TMainFrm::Package() {
  if (!package_) {
    std::optional<std::string> bytes = resources_(kPackageResource);
    if (!bytes) throw std::runtime_error(kNoTestMessage);
    package_ = std::move(*bytes);
  }
  return *package_;
}

void TMainFrm::ResolveDtd(std::string& name) {
  if (!dtdResolver_) dtdResolver_ = std::make_unique<TDtdResolver>();
  name = dtdResolver_->Resolve(name);
  DtdTempFile = name;
}

void TMainFrm::RemoveDtdTempFile() {
  if (dtdResolver_) dtdResolver_->Remove();
  DtdTempFile.clear();
}

void TMainFrm::LoadPackage() {
  std::string buffer;
  std::unique_ptr<TStreamUnZip> opened;
  std::optional<std::string> document;
  const std::optional<std::string> key = resources_(kKeyResource);
  if (std::optional<TPrefetchedTest> ahead = TakePrefetchedPackage(Package(), key.value_or(""))) {
    opened = std::move(ahead->Archive);
    buffer = std::move(ahead->Envelope);
    document = std::move(ahead->Document);
  }
  if (!opened) {
    opened = std::make_unique<TStreamUnZip>();
    opened->OpenStream(Package());
    opened->ExtractToStream(kTestDocumentMember, buffer);
  }
  TStreamUnZip& unzip = *opened;
  TXmlCryptManager& crypt = *modules_.XmlCryptManager;
  if (document) {
    // Decrypted ahead with the same key from the same envelope.
    buffer = std::move(*document);
  } else {
    crypt.LoadEnvelope(buffer);
    buffer.clear();
    crypt.DecryptDocument(buffer);
  }
  // The settings and the seal key are opened on a thread of their own while the test is
  // read. The archive is the thread's alone until it is joined; failures are reported in
  // the order of the steps, the test's first.
  std::string settings, sealKey;
  std::exception_ptr settingsFailure, sealFailure;
  auto openSide = [&, &cipher = crypt.Cipher()] {
    TXmlCryptManager side(cipher);
    try {
      unzip.ExtractToStream("settings.xml", settings);
      side.LoadEnvelope(settings);
      settings.clear();
      side.DecryptDocument(settings);
    } catch (...) {
      settingsFailure = std::current_exception();
      return;
    }
    try {
      // Copies made before seals, and by attach from such a package, carry no seal key.
      unzip.ExtractToStream(kSealKeyMember, sealKey);
      if (sealKey.empty()) return;
      side.LoadEnvelope(sealKey);
      sealKey.clear();
      side.DecryptDocument(sealKey);
    } catch (...) {
      sealFailure = std::current_exception();
    }
  };
  auto openSideAndLocale = [&] {
    openSide();
    // The settings pass the locale's decimal separator to the pages; read here as well.
    LocaleFormats();
  };
  std::thread sideThread;
  try {
    sideThread = std::thread(openSideAndLocale);
  } catch (const std::system_error&) {
  }
  const bool onThread = sideThread.joinable();
  {
    TScopeGuard join([&] {
      if (sideThread.joinable()) sideThread.join();
    });
    TestDoc.Clear();
    TScopeGuard removeDtd([this] { RemoveDtdTempFile(); });
    modules_.TestParserObj->ParseTest(buffer, TestDoc);
  }
  if (!onThread) openSide();
  if (settingsFailure) std::rethrow_exception(settingsFailure);
  ApplySettings(settings);
  if (sealFailure) std::rethrow_exception(sealFailure);
  SealKey.clear();
  if (!sealKey.empty()) {
    auto key = ReadSealKeyText(sealKey);
    if (!key) throw std::runtime_error("Unable Read Seal Key");
    SealKey = *key;
  }
  TestName = Trim(TestDoc.Name);
  if (TestName.empty()) TestName = kUntitled;
  TestDoc.ShowRightAnswers = false;
}

void TMainFrm::ReadPackageFile(const std::string& name, std::string& destination) {
  TStreamUnZip unzip;
  unzip.OpenStream(Package());
  unzip.ExtractToStream(name, destination);
}

void TMainFrm::ApplySettings(const std::string& buffer) {
  Options.LoadFromStream(buffer);
  Options.ViewProfile->GetParams(StyleParams);
  StyleParams.Add(std::string("report-view-allow=") +
                  (Options.ViewProfile->ShowReport ? "1" : "0"));
  StyleParams.Add(std::string("save-result-required=") +
                  (Options.SaveResults && Options.ResultsPath.empty() ? "1" : "0"));
  // For the page's check of a number blank before it is sent.
  StyleParams.Add("decimal-separator=" + LocaleFormats().DecimalSeparator);
  if (Options.MarkProfile) TestDoc.MarkProfiles.Add(Options.ReleaseMarkProfile());
}

// ---------------------------------------------------------------- pages

void TMainFrm::ShowRegisterPage() {
  TTransformProcessor& tp = *modules_.TransformProcessor;
  tp.NewPage();
  xmlNodePtr root = xmlNewNode(nullptr, X("register"));
  xmlDocSetRootElement(tp.PageDocument(), root);
  // Only for the page title: the test taker sees which test this registration is for.
  xmlSetProp(root, X("test-name"), X(TestName.c_str()));
  const TUserSettings& user = modules_.SettingsObj->UserSettings;
  AddTextChild(root, "first-name", user.FirstName);
  AddTextChild(root, "last-name", user.LastName);
  AddTextChild(root, "patronymic", user.Patronymic);
  AddTextChild(root, "additional-info", user.AddInfo);
  tp.ApplyStylesheet();
  ShowPage();
}

void TMainFrm::ShowTestHeadPage() {
  TTransformProcessor& tp = *modules_.TransformProcessor;
  tp.NewPage();
  xmlNodePtr root = xmlNewNode(nullptr, X("test-head"));
  xmlDocSetRootElement(tp.PageDocument(), root);
  xmlSetProp(root, X("test-name"), X(TestName.c_str()));
  tp.ApplyStylesheet();
  ShowPage();
}

void TMainFrm::ShowRunPage() {
  ShowDrawnRunPage(DrawRunPage());
}

bool TMainFrm::DrawRunPage() {
  TTransformProcessor& tp = *modules_.TransformProcessor;
  // Built from the lines where it can be, without writing and parsing the text.
  if (!tp.LoadPageLines(TestDoc.Output.Lines())) {
    const std::string text = TestDoc.Output.Text();
    // The document is UTF-8 text that declares utf-16; libxml2 reads it as it is. Text that
    // is not well-formed UTF-8 goes the way through UTF-16, which reads a broken sequence as
    // U+FFFD.
    try {
      tp.LoadPageUtf8(text);
    } catch (const std::runtime_error&) {
      tp.LoadPage(Utf16Document(text));
    }
  }
  tp.SetUtf8Declaration();
  xmlNodePtr root = xmlDocGetRootElement(tp.PageDocument());
  if (!root) throw std::runtime_error(kCannotParse);
  xmlSetProp(root, X("test-name"), X(TestName.c_str()));
  const bool stopPage = HasElement(tp.PageDocument(), "test-stop");
  tp.Transform(StyleParams.Lines());
  return stopPage;
}

void TMainFrm::ShowDrawnRunPage(bool stopPage, bool ready) {
  ShowPage(ready);
  if (stopPage && !Options.ResultsPath.empty()) AutoSaveResults(Options.ResultsPath);
}

void TMainFrm::ShowPage(bool ready) {
  TTransformProcessor& tp = *modules_.TransformProcessor;
  // Once transformed the page document is done with, and the host keeps its own copy of
  // the page: neither stays alive beside the next page (a report is the whole results).
  host_.LetGo(tp.ReleasePage());
  if (ready)
    host_.ShowReadyPage(tp);
  else
    host_.ShowPage(tp);
}

void TMainFrm::RunTest() {
  // Minutes to seconds without overflow: a limit beyond the range is as good as none.
  const auto limit = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{Options.TestTime} * 60, INT32_MIN, INT32_MAX));
  // One seed per run, drawn from the draws' source and kept in the journal: the run's draws
  // then follow from it, and a replay draws the same questions.
  const uint64_t seed = (uint64_t{Random().Below(0xFFFFFFFFu)} << 32) | Random().Below(0xFFFFFFFFu);
  auto journal = OpenJournal(modules_.SettingsObj->LocalDir + "run-" + TestId + "-" +
                             std::to_string(WallNow()) + "-" + RandomName() + kJournalExt);
  journal->Create();
  journal_ = std::move(journal);
  clockStartMs_ = MonotonicMs();
  clockBase_ = 0;
  lastRecorded_ = 0;
  const TUserSettings& user = modules_.SettingsObj->UserSettings;
  TJournalRecord begin{
      "begin",
      0,
      0,
      {std::to_string(seed), ExactNumber(Now()), std::to_string(Options.ViewProfile->RunMode),
       std::to_string(Options.RatingLevel), std::to_string(limit), user.LastName, user.FirstName,
       user.Patronymic, user.AddInfo}};
  try {
    Step(std::move(begin), true);
  } catch (...) {
    RemoveJournal();
    throw;
  }
  ShowRunPage();
}

// ---------------------------------------------------------------- journal

std::unique_ptr<TRunJournal> TMainFrm::OpenJournal(const std::string& path) const {
  return std::make_unique<TRunJournal>(
      path, TestId, TRecordSeal::ForContainer(CryptManager().KeyStoreName, kJournalPurpose));
}

int32_t TMainFrm::RunElapsed() const {
  int64_t e = int64_t{clockBase_} + (MonotonicMs() - clockStartMs_) / 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(e, 0, INT32_MAX));
}

void TMainFrm::Step(TJournalRecord record, bool mustRecord) {
  record.Elapsed = record.Kind == "begin" ? 0 : RunElapsed();
  record.Wall = WallNow();
  if (journal_) {
    try {
      journal_->Append(record);
      lastRecorded_ = record.Elapsed;
      lastWall_ = record.Wall;
    } catch (const std::exception& e) {
      if (mustRecord) {
        TestDoc.AnswerBuffer.Clear();
        throw std::runtime_error(std::string("Ответ не принят: ") + e.what());
      }
    }
  }
  ApplyRecord(record);
  // Without results to keep, a finished run has nothing left to recover.
  if (TestDoc.Started && !TestDoc.Running && !Options.SaveResults) RemoveJournal();
}

void TMainFrm::StepAndShow(TJournalRecord record) {
  if (!journal_) {
    Step(std::move(record), true);
    ShowRunPage();
    return;
  }
  record.Elapsed = RunElapsed();
  record.Wall = WallNow();
  auto refuse = [this](const std::exception& e) {
    TestDoc.AnswerBuffer.Clear();
    throw std::runtime_error(std::string("Ответ не принят: ") + e.what());
  };
  try {
    journal_->BeginAppend(record);
  } catch (const std::exception& e) {
    refuse(e);
  }
  // The disk takes the record while the step is applied and its page drawn; the page is
  // shown only once the record is durable.
  std::exception_ptr failure;
  bool applied = false, stopPage = false;
  try {
    ApplyRecord(record);
    applied = true;
    stopPage = DrawRunPage();
    // Made ready to be shown while the disk may still be busy; shown only below. The page
    // document goes first, as ShowPage lets it go: it is not held beside the page's text.
    TTransformProcessor& tp = *modules_.TransformProcessor;
    host_.LetGo(tp.ReleasePage());
    host_.ReadyPage(tp);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    journal_->EndAppend();
  } catch (const std::exception& e) {
    // Not taken after all: the run goes back to its durable records.
    Replay(journal_->Records());
    refuse(e);
  }
  lastRecorded_ = record.Elapsed;
  lastWall_ = record.Wall;
  if (applied && TestDoc.Started && !TestDoc.Running && !Options.SaveResults) RemoveJournal();
  if (failure) std::rethrow_exception(failure);
  ShowDrawnRunPage(stopPage, true);
}

void TMainFrm::ApplyRecord(const TJournalRecord& r) {
  const auto& f = r.Fields;
  if (r.Kind == "begin") {
    if (f.size() < 9) throw std::runtime_error("Журнал попытки повреждён");
    SetRandomSource(std::make_unique<TSeededRandom>(std::stoull(f[0])));
    TestDoc.TimeLimit = static_cast<int32_t>(ToInt(f[4]));
    TUserSettings& user = modules_.SettingsObj->UserSettings;
    user.LastName = f[5];
    user.FirstName = f[6];
    user.Patronymic = f[7];
    user.AddInfo = f[8];
    Interruptions.clear();
    ResultsSaved = false;
    TestDoc.Start(static_cast<int32_t>(ToInt(f[2])), static_cast<int32_t>(ToInt(f[3])),
                  std::stod(f[1]));
    return;
  }
  TestDoc.ElapseTo(r.Elapsed);
  if (r.Kind == "answer") {
    TestDoc.AnswerBuffer.Clear();
    for (size_t i = 0; i + 2 < f.size(); i += 3)
      TestDoc.AnswerBuffer.Add(static_cast<int32_t>(ToInt(f[i])), f[i + 1], f[i + 2]);
    TestDoc.Answer();
  } else if (r.Kind == "skip") {
    TestDoc.Skip();
  } else if (r.Kind == "stop") {
    TestDoc.Stop(f.empty() ? std::string("test-end") : f[0]);
  } else if (r.Kind == "resume") {
    int64_t at = f.empty() ? r.Wall : ToInt(f[0]);
    Interruptions.push_back({at, r.Elapsed, std::max<int64_t>(0, r.Wall - at)});
  } else if (r.Kind == "saved") {
    ResultsSaved = true;
  }
}

void TMainFrm::Replay(const std::vector<TJournalRecord>& records) {
  for (const TJournalRecord& r : records) {
    // The live run met the same failures (a bad question index, say) and went on.
    try {
      ApplyRecord(r);
    } catch (const std::exception&) {
    }
  }
}

std::vector<std::string> TMainFrm::JournalPaths() const {
  std::vector<std::string> names;
  const std::string& dir = modules_.SettingsObj->LocalDir;
  const std::string prefix = "run-" + TestId + "-";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 8 &&
          name.compare(name.size() - 8, 8, kJournalExt) == 0)
        names.push_back(name);
    }
    closedir(d);
  }
  // The start time in the name orders them.
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    int64_t ta = ToInt(a.substr(prefix.size())), tb = ToInt(b.substr(prefix.size()));
    return ta != tb ? ta < tb : a < b;
  });
  for (std::string& n : names)
    n = dir + n;
  return names;
}

void TMainFrm::RecoverJournals() {
  const TUserSettings stored = modules_.SettingsObj->UserSettings;
  for (const std::string& path : JournalPaths()) {
    auto journal = OpenJournal(path);
    std::optional<std::vector<TJournalRecord>> records = journal->Load();
    if (!records) continue;
    if (records->empty() || records->front().Kind != "begin") {
      // Never a run: a crash before the first record.
      journal->Remove();
      continue;
    }
    if (records->back().Kind == "saved" || SavedBeforeCrash(records->back())) {
      journal->Remove();
      continue;
    }
    Replay(*records);
    if (TestDoc.Running) {
      // Only the newest running attempt can be continued; an older one is kept as it was.
      if (!offeredPath_.empty()) {
        std::unique_ptr<TRunJournal> older = OpenJournal(offeredPath_);
        older->Load();
        journal_ = std::move(older);
        Replay(offered_);
        CloseInterruptedAttempt(offered_.back().Wall);
      }
      offered_ = std::move(*records);
      offeredPath_ = path;
      ResumeOffered = true;
      continue;
    }
    journal_ = std::move(journal);
    CloseInterruptedAttempt(records->back().Wall);
  }
  if (ResumeOffered) {
    journal_.reset();
    Replay(offered_);
  } else {
    modules_.SettingsObj->UserSettings = stored;
  }
}

bool TMainFrm::SavedBeforeCrash(const TJournalRecord& last) const {
  if (last.Kind != "saving" || last.Fields.size() < 2) return false;
  const std::string& stem = last.Fields[0];
  const std::string folder = FolderOf(stem);
  const std::string name = stem.substr(folder.size() + 1);
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    std::string bytes;
    if (n.rfind(name, 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, kResultsExt) == 0 &&
        ReadWholeFile(folder + "/" + n, bytes) && Sha256Hex(bytes) == last.Fields[1]) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

void TMainFrm::CloseInterruptedAttempt(int64_t lastWall) {
  clockStartMs_ = MonotonicMs();
  clockBase_ = TestDoc.Elapsed;
  lastWall_ = lastWall;
  Step({"resume", 0, 0, {std::to_string(lastWall)}}, false);
  if (TestDoc.Running) {
    const int64_t down = Interruptions.empty() ? 0 : Interruptions.back().Down;
    if (TestDoc.TimeLimit > 0 && TestDoc.Elapsed + down >= TestDoc.TimeLimit) {
      // Its time ran out while the player was down.
      clockBase_ = TestDoc.TimeLimit;
      Step({"time", 0, 0, {}}, false);
    } else {
      Step({"stop", 0, 0, {"test-end"}}, false);
    }
  }
  if (!ResultsSaved && Options.SaveResults && TestDoc.Started) {
    if (!Options.ResultsPath.empty())
      AutoSaveResults(Options.ResultsPath);
    else
      SaveToLocalFolder("");
  }
  if (journal_ && !ResultsLost) RemoveJournal();
  journal_.reset();
}

void TMainFrm::RemoveJournal() {
  if (journal_) journal_->Remove();
  journal_.reset();
}

void TMainFrm::ShowResumePage() {
  const TUserSettings& user = modules_.SettingsObj->UserSettings;
  TDateTimeParts begin = DecodeDateTime(TestDoc.BeginTime);
  std::string person = Trim(DecodeFormText(user.LastName) + " " + DecodeFormText(user.FirstName) +
                            " " + DecodeFormText(user.Patronymic));
  char when[64];
  std::snprintf(when, sizeof when, "%s %02d:%02d:%02d",
                FormatShortDate(begin.Year, begin.Month, begin.Day).c_str(), begin.Hour,
                begin.Minute, begin.Second);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
      EscapeXml(TestName) + " — " + kResumeCaption + "</title>" + kResumeStyle +
      "</head><body><main><h1>" + EscapeXml(TestName) +
      "</h1><h2>Прерванная попытка</h2><p>Эта попытка тестирования была прервана. Её ответы "
      "сохранены, и её можно продолжить с того места, где она остановилась.</p><dl>";
  if (!person.empty()) html += "<dt>Тестируемый</dt><dd>" + EscapeXml(person) + "</dd>";
  html += "<dt>Начата</dt><dd>" + EscapeXml(when) + "</dd>";
  html += "<dt>Отвечено вопросов</dt><dd>" + std::to_string(TestDoc.AnsweredQuestions) + "</dd>";
  html += "<dt>Затрачено времени</dt><dd>" + Duration(TestDoc.Elapsed) + "</dd>";
  if (TestDoc.TimeLimit > 0)
    html += "<dt>Осталось времени</dt><dd>" + Duration(TestDoc.TimeLeft) + "</dd>";
  html += std::string("</dl><form method=\"post\" action=\"") + std::string(CommandPrefix) +
          "/resume\"><button type=\"submit\" autofocus>" + kResumeCaption +
          "</button></form><form method=\"post\" action=\"" + std::string(CommandPrefix) +
          "/startanew\"><p>Если начать заново, прерванная попытка будет завершена" +
          (Options.SaveResults ? " и её результаты сохранены" : "") +
          ".</p><button type=\"submit\">" + kStartAnewCaption +
          "</button></form></main></body></html>\n";
  host_.ShowHtml(html);
}

void TMainFrm::ResumeRun() {
  if (!ResumeOffered) return;
  ResumeOffered = false;
  journal_ = OpenJournal(offeredPath_);
  std::optional<std::vector<TJournalRecord>> records = journal_->Load();
  if (records) offered_ = std::move(*records);
  Replay(offered_);
  clockStartMs_ = MonotonicMs();
  clockBase_ = TestDoc.Elapsed;
  Step({"resume", 0, 0, {std::to_string(offered_.empty() ? WallNow() : offered_.back().Wall)}},
       false);
  offered_.clear();
  ShowRunPage();
}

void TMainFrm::StartAnew() {
  if (!ResumeOffered) return;
  ResumeOffered = false;
  const TUserSettings stored = modules_.SettingsObj->UserSettings;
  journal_ = OpenJournal(offeredPath_);
  std::optional<std::vector<TJournalRecord>> records = journal_->Load();
  if (records) offered_ = std::move(*records);
  Replay(offered_);
  CloseInterruptedAttempt(offered_.empty() ? WallNow() : offered_.back().Wall);
  offered_.clear();
  modules_.SettingsObj->UserSettings = stored;
  FinishStartup();
}

bool TMainFrm::CatchUpClock() {
  if (!TestDoc.Running || ResumeOffered) return false;
  const int32_t e = RunElapsed();
  if (TestDoc.TimeLimit > 0 && e >= TestDoc.TimeLimit) {
    Step({"time", 0, 0, {}}, false);
    ShowRunPage();
    return true;
  }
  TestDoc.ElapseTo(e);
  return false;
}

// ---------------------------------------------------------------- clock and close

void TMainFrm::Timer1Timer() {
  if (!TestDoc.Running || ResumeOffered) return;
  // The tick only looks at the clock: a late or missed tick catches up.
  const int32_t e = RunElapsed();
  if (e > TestDoc.Elapsed) {
    if ((TestDoc.TimeLimit > 0 && e >= TestDoc.TimeLimit) || e - lastRecorded_ >= kHeartbeatSeconds)
      Step({"time", 0, 0, {}}, false);
    else
      TestDoc.ElapseTo(e);
  }
  ImageStream = DrawTimerImage(TestDoc.TimeLeft);
  host_.ReplaceImage("timer", ImageStream);
  host_.ShowTimeLeft(TestDoc.TimeLeft, TimerText(TestDoc.TimeLeft));
  if (!TestDoc.Running) ShowRunPage();
}

bool TMainFrm::ConfirmClose() {
  bool answer = true;
  // The offered attempt stays in its journal for the next start.
  if (ResumeOffered) return true;
  if (TestDoc.Running) {
    if (!host_.AskYesNo(kQuitRunning, TMessageIcon::Warning)) return false;
    Step({"stop", 0, 0, {"test-end"}}, false);
    ShowRunPage();
  }
  if (!ResultsSaved && Options.SaveResults) {
    // A folder that cannot take the file leads to the question, as without a folder.
    // When the stop page found no place for them just now, the save dialog may find one.
    bool saved =
        !Options.ResultsPath.empty() && !ResultsLost && AutoSaveResults(Options.ResultsPath);
    if (!saved && host_.AskYesNo(kNotSaved, TMessageIcon::Question)) SaveResultsAs();
  }
  return answer;
}

bool TMainFrm::CloseQuery() {
  if (!ConfirmClose()) return false;
  // Results declined at close are let go; results that could be written nowhere stay in
  // the journal.
  if (!ResultsLost) RemoveJournal();
  // A placement that cannot be stored must not keep the window open for good: the
  // personal data are stored only when the program ends normally.
  try {
    modules_.SettingsObj->SaveWindowPlacement(host_.WindowPlacement(), kComponentName);
  } catch (const std::exception& e) {
    host_.ShowError(e.what());
  }
  return true;
}

// The local folder is made at start-up; it may have been removed while the test ran.
static void RemakeFolder(const std::string& folder) {
  try {
    ForceDirectories(folder);
  } catch (const std::exception&) {
    // the write that follows reports the problem
  }
}

void TMainFrm::ForcedClose() {
  auto report = [](const std::exception& e) { std::cerr << "Nimbrel: " << e.what() << std::endl; };
  // An attempt still on offer stays in its journal, as it is, for the next start.
  if (TestDoc.Running && !ResumeOffered) {
    Step({"stop", 0, 0, {"test-end"}}, false);
    try {
      ShowRunPage();
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (!ResultsSaved && Options.SaveResults && TestDoc.Started && !ResumeOffered) {
    try {
      RemakeFolder(modules_.SettingsObj->LocalDir);
      std::string path = WriteResultsNumbered(modules_.SettingsObj->LocalDir);
      std::cout << "Nimbrel: results saved to " << path << std::endl;
    } catch (const std::exception& e) {
      ResultsLost = true;
      report(e);
    }
  }
  try {
    modules_.SettingsObj->SaveWindowPlacement(host_.WindowPlacement(), kComponentName);
  } catch (const std::exception& e) {
    report(e);
  }
}

// ---------------------------------------------------------------- commands

void TMainFrm::HotSpotClick(const std::string& target) {
  DispatchCommand(target, nullptr);
}

void TMainFrm::FormSubmit(const std::string& action, const TFieldList& fields) {
  DispatchCommand(action, &fields);
}

std::string TMainFrm::ImageRequest(const std::string& source) {
  TViewerBridge bridge(
      [this](const std::string& member) {
        std::string bytes;
        ReadPackageFile(member, bytes);
        return bytes;
      },
      [this] { return TestDoc.TimeLeft; });
  ImageStream = bridge.ImageRequest(source);
  return ImageStream;
}

void TMainFrm::DispatchCommand(const std::string& target, const TFieldList* fields) {
  std::optional<std::string> command = CommandName(target, CommandPrefix);
  if (!command) {
    host_.OpenTarget(target);
    return;
  }
  const std::string& name = *command;
  // The results document kept from the last save waits for the report page alone.
  if (name != "lastreport" && name != "saveresults") keptResults_.reset();
  // The time limit holds on every request, not only on the ticks.
  if (CatchUpClock()) return;
  if (name == "resume")
    ResumeRun();
  else if (name == "startanew")
    StartAnew();
  else if (ResumeOffered)
    return;
  else if (name == "lastreport")
    ShowReportPage();
  else if (name == "runtest")
    RunTest();
  else if (name == "saveresults")
    SaveResultsAs();
  else if (name == "register") {
    if (fields) ApplyRegistration(*fields);
  } else if (name == "testinput") {
    if (fields) ApplyTestInput(*fields);
  } else
    host_.Inform("UncnownCommand: " + name);
}

void TMainFrm::ApplyRegistration(const TFieldList& fields) {
  TUserSettings& user = modules_.SettingsObj->UserSettings;
  user.LastName = FieldValue(fields, "lastname", TNameMatch::IgnoreCase).value_or("");
  user.FirstName = FieldValue(fields, "firstname", TNameMatch::IgnoreCase).value_or("");
  user.Patronymic = FieldValue(fields, "patronymic", TNameMatch::IgnoreCase).value_or("");
  user.AddInfo = FieldValue(fields, "addinfo", TNameMatch::IgnoreCase).value_or("");
  user.SaveInfo = FieldValue(fields, "saveinfo", TNameMatch::IgnoreCase).value_or("") == "saveinfo";
  if (user.LastName.empty()) throw std::runtime_error("Не введена фамилия");
  if (user.FirstName.empty()) throw std::runtime_error("Не введено имя");
  ShowTestHeadPage();
}

void TMainFrm::ApplyTestInput(const TFieldList& fields) {
  TTestInput input = DecodeTestInput(fields);
  for (const auto& a : input.Answers)
    TestDoc.BufferAnswer(a.QuestionIndex, a.AnswerId, DecodeFormText(a.Value));
  if (input.Command == TInputCommand::None) return;
  if (!TestDoc.Running) {
    TestDoc.AnswerBuffer.Clear();
    return;
  }
  if (input.Command == TInputCommand::Answer) {
    TJournalRecord record{"answer", 0, 0, {}};
    for (int32_t i = 0; i < TestDoc.AnswerBuffer.Count(); ++i) {
      const TAnswerRec& a = TestDoc.AnswerBuffer.Items(i);
      record.Fields.insert(record.Fields.end(),
                           {std::to_string(a.QuestionIndex), a.AnswerId, a.Value});
    }
    StepAndShow(std::move(record));
  } else {
    StepAndShow({"skip", 0, 0, {}});
  }
}

void TMainFrm::ShowReportPage() {
  TTransformProcessor& tp = *modules_.TransformProcessor;
  tp.SetPageDocument(BuildResultsDocument());
  // A question's block depends on the question alone (a report has no fields, the first of
  // which a page would focus), so a long report is drawn a few hundred questions at a time.
  const auto questions = static_cast<size_t>(TestDoc.Questions.Count());
  host_.ShowInGroups(tp, "section-out", "question-out",
                     std::max(kReportGroup, questions / kReportGroups));
}

// ---------------------------------------------------------------- results

xmlDocPtr TMainFrm::ParseOutput(std::vector<xml::TFoldedSource>* sources) {
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Read as it is, as in ShowRunPage, line by line; through UTF-16 only when that fails.
  // Each question is kept as its text, folded: the tree of a whole report is many times the
  // text, and neither the results file nor the report page (drawn a few hundred questions at
  // a time) needs it whole.
  TLineSource source(TestDoc.Output.Lines());
  xmlDocPtr doc =
      xml::ReadFolded(&TLineSource::Read, &source, "UTF-8", kOptions | XML_PARSE_IGNORE_ENC,
                      "section-out", "question-out", sources);
  if (!doc && sources) sources->clear();
  if (!doc) {
    std::string bytes = Utf16Document(TestDoc.Output.Text());
    doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kOptions);
  }
  if (!doc || !xmlDocGetRootElement(doc)) {
    TDocPtr owned(doc);
    throw std::runtime_error(kCannotParse);
  }
  return doc;
}

std::string TMainFrm::ResultsDigest(const TLineList& report) const {
  ossl::TSha256 sha;
  // Each part after its length, so that no two lists of parts give the same bytes; the
  // short lines of a report gathered into one buffer, each digest call has its cost.
  std::string buffer;
  constexpr size_t kBuffer = 64 << 10;
  buffer.reserve(kBuffer);
  auto add = [&](std::string_view part) {
    const uint64_t size = part.size();
    buffer.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (buffer.size() + part.size() > kBuffer) {
      sha.Add(buffer);
      buffer.clear();
    }
    if (part.size() > kBuffer)
      sha.Add(part);
    else
      buffer.append(part);
  };
  for (const std::string& line : report.Lines())
    add(line);
  const TUserSettings& user = modules_.SettingsObj->UserSettings;
  for (const std::string* part :
       {&user.FirstName, &user.LastName, &user.Patronymic, &user.AddInfo, &TestName})
    add(*part);
  for (const TInterruption& i : Interruptions)
    add(LocalIsoTime(i.At) + ' ' + std::to_string(i.Elapsed) + ' ' + std::to_string(i.Down));
  sha.Add(buffer);
  return sha.Finish();
}

xmlDocPtr TMainFrm::BuildResultsDocument(std::vector<xml::TFoldedSource>* sources,
                                         std::string* digest) {
  TestDoc.ShowRightAnswers = true;
  // The report replaces the run-state document only while it is read, so that a stop page
  // shown again later (a close confirmed after a time-out) is still the stop page.
  // Moved, not copied, when BuildReport writes the report anew; before a run it keeps Output.
  TLineList runState = TestDoc.Started ? std::move(TestDoc.Output) : TestDoc.Output;
  TestDoc.BuildReport();
  TDocPtr doc;
  {
    TScopeGuard restore([&] { TestDoc.Output = std::move(runState); });
    // The document last saved, when built from the same: read and folded once for both.
    std::unique_ptr<TKeptResults> kept = std::move(keptResults_);
    std::string built = kept || digest ? ResultsDigest(TestDoc.Output) : std::string();
    if (kept && !built.empty() && kept->Digest == built) {
      if (sources) *sources = std::move(kept->Sources);
      if (digest) *digest = std::move(built);
      return kept->Doc.release();
    }
    kept.reset();
    doc.reset(ParseOutput(sources));
    if (digest) *digest = std::move(built);
  }
  xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = xmlStrdup(X("utf-8"));
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  xmlNodeSetName(root, X("test-results"));
  xmlUnsetProp(root, X("mode"));
  xmlNodePtr summary = nullptr;
  for (xmlNodePtr n = root->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X("summary"))) {
      summary = n;
      break;
    }
  const TUserSettings& user = modules_.SettingsObj->UserSettings;
  xmlNodePtr userNode = xmlNewDocNode(doc.get(), nullptr, X("user"), nullptr);
  AddTextChild(userNode, "first-name", user.FirstName);
  AddTextChild(userNode, "last-name", user.LastName);
  AddTextChild(userNode, "patronymic-name", user.Patronymic);
  AddTextChild(userNode, "additional-info", user.AddInfo);
  xmlNodePtr testNode = xmlNewDocNode(doc.get(), nullptr, X("test"), nullptr);
  xmlNodeAddContent(testNode, X(TestName.c_str()));
  if (summary) {
    xmlAddPrevSibling(summary, userNode);
    xmlAddPrevSibling(summary, testNode);
  } else {
    xmlAddChild(root, userNode);
    xmlAddChild(root, testNode);
  }
  // After everything else and made of attributes only, so that readers of the results that
  // know nothing of it (the report page among them) pass it by.
  if (!Interruptions.empty()) {
    // One element a line, as the rest of the document.
    xmlNodePtr list = xmlNewChild(root, nullptr, X("interruptions"), nullptr);
    xmlAddChild(root, xmlNewDocText(doc.get(), X("\n")));
    xmlAddChild(list, xmlNewDocText(doc.get(), X("\n")));
    for (const TInterruption& i : Interruptions) {
      xmlNodePtr node = xmlNewChild(list, nullptr, X("interruption"), nullptr);
      xmlAddChild(list, xmlNewDocText(doc.get(), X("\n")));
      xmlSetProp(node, X("at"), X(LocalIsoTime(i.At).c_str()));
      xmlSetProp(node, X("elapsed"), X(std::to_string(i.Elapsed).c_str()));
      xmlSetProp(node, X("down"), X(std::to_string(i.Down).c_str()));
    }
  }
  return doc.release();
}

std::string TMainFrm::ResultsBaseName() {
  TDateTimeParts now = DecodeDateTime(Now());
  return MakeResultsBaseName(FormatShortDate(now.Year, now.Month, now.Day),
                             modules_.SettingsObj->UserSettings, TestName);
}

bool TMainFrm::AutoSaveResults(const std::string& folder) {
  std::string path = ResolveResultsFolder(folder, modules_.SettingsObj->ProgramDir);
  std::string reason;
  if (!DirectoryExists(path.empty() ? "/" : path)) {
    reason = kNoFolder + path;
  } else {
    try {
      WriteResultsNumbered(path);
      return true;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  return SaveToLocalFolder(reason);
}

bool TMainFrm::SaveToLocalFolder(const std::string& reason) {
  const std::string& local = modules_.SettingsObj->LocalDir;
  try {
    RemakeFolder(local);
    std::string path = WriteResultsNumbered(local);
    host_.Inform((reason.empty() ? std::string() : reason + "\r\n") +
                 "Результаты сохранены в локальную папку: " + path);
    return true;
  } catch (const std::exception& e) {
    ResultsLost = true;
    host_.ShowError((reason.empty() ? std::string() : reason + "\r\n") +
                    "Результаты не удалось сохранить и в локальную папку " + local + ": " +
                    e.what() +
                    (journal_ && FileExists(journal_->Path())
                         ? "\r\nПопытка сохранена в журнале: при следующем запуске результаты "
                           "будут сохранены снова."
                         : std::string()));
    return false;
  }
}

void TMainFrm::SaveResultsAs() {
  std::optional<std::string> path =
      host_.SaveDialog(ResultsBaseName() + kResultsExt, kResultsExt, kFilter);
  if (!path || path->empty()) return;
  WriteResultsFile(WithDefaultExtension(*path, kResultsExt));
}

std::string TMainFrm::ResultsArchive() {
  std::vector<xml::TFoldedSource> folded;
  std::string digest;
  TDocPtr doc(BuildResultsDocument(&folded, &digest));
  std::string buffer = SaveResultsDocument(doc.get());
  const std::vector<std::string> pictures = SourceAttributes(doc.get(), folded);
  // Kept for the report page that usually follows.
  if (!digest.empty())
    keptResults_ = std::make_unique<TKeptResults>(
        TKeptResults{std::move(digest), std::move(doc), std::move(folded)});
  doc.reset();
  std::string archive;
  TStreamZip zip;
  zip.OpenArchive(archive);
  if (!Options.EncryptKey.empty()) {
    TXmlCryptManager& crypt = *modules_.XmlCryptManager;
    crypt.EncryptDocument(buffer, Options.EncryptKey);
    buffer = crypt.SaveEnvelope();
    zip.AddStream("scontent.xml", &buffer);
  } else {
    zip.AddStream("content.xml", &buffer);
  }
  // The seal covers the document member exactly as stored.
  std::string seal;
  if (!SealKey.empty()) {
    seal = MakeSeal(buffer, SealKey);
    zip.AddStream(kSealMember, &seal);
  }
  for (const std::string& src : pictures) {
    std::string picture;
    ReadPackageFile(src, picture);
    zip.AddStream(src, &picture);
  }
  zip.CloseArchive();
  return archive;
}

void TMainFrm::WriteResultsFile(const std::string& path) {
  WriteFileReplacing(path, ResultsArchive());
  ResultsWritten(path);
}

std::string TMainFrm::WriteResultsNumbered(const std::string& folder) {
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  const std::string stem = dir + "/" + ResultsBaseName();
  const std::string archive = ResultsArchive();
  // A crash after the file got its name but before the journal heard of it must not save
  // the attempt twice: the next start finds the file by its digest.
  if (journal_) Step({"saving", 0, 0, {stem, Sha256Hex(archive)}}, false);
  std::string path = CreateNumberedFile(stem, kResultsExt, archive);
  ResultsWritten(path);
  return path;
}

void TMainFrm::ResultsWritten(const std::string& path) {
  ResultsSaved = true;
  ResultsLost = false;
  LastResultsPath = path;
  // Every save says where the file went, a save chosen in the dialog included.
  host_.ShowStatus(kResultsSavedTo + path);
  // The attempt is on disk: its journal has done its work.
  if (journal_) {
    Step({"saved", 0, 0, {path}}, false);
    RemoveJournal();
  }
}

}  // namespace nimbrel
