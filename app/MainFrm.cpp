#include "app/MainFrm.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/Settings.h"
#include "app/internal/FormInput.h"
#include "app/internal/ResultsName.h"
#include "crypto/CryptManager.h"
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
#include "util/TextTools.h"

namespace nimbrel {

namespace {

constexpr const char* kCannotParse = "Cannot Parse XML";
constexpr const char* kUntitled = "Безымянный тест";
constexpr const char* kQuitRunning = "Текущий тест будет завершен!\r\nВыйти из программы?";
constexpr const char* kResultsSavedTo = "Результаты сохранены: ";
constexpr const char* kNotSaved = "Результаты тестирования не сохранены\r\nСохранить результаты?";
constexpr const char* kNoFolder = "Папка для сохранения результатов не найдена: ";
constexpr const char* kFilter = "*.qlm|*.qlm";

struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocFree>;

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

bool HasElement(xmlDocPtr doc, const char* xpath) {
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr res = xmlXPathEvalExpression(X(xpath), ctx);
  bool found = res && res->nodesetval && res->nodesetval->nodeNr > 0;
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(ctx);
  return found;
}

std::vector<std::string> SourceAttributes(xmlDocPtr doc) {
  std::vector<std::string> out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr res = xmlXPathEvalExpression(X("//@src"), ctx);
  if (res && res->nodesetval)
    for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
      xmlChar* v = xmlNodeGetContent(res->nodesetval->nodeTab[i]);
      out.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
      xmlFree(v);
    }
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(ctx);
  return out;
}

// BOM, declaration, CR LF, root element: the results document as saved.
std::string SaveResultsDocument(xmlDocPtr doc) {
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  xmlBufferPtr buf = xmlBufferCreate();
  xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)),
             static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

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
  modules_.TestParserObj->OnResolveDtd = [this](const std::string& dtdName) {
    std::string name = dtdName;
    ResolveDtd(name);
    return name;
  };
  ImportKey();
  LoadPackage();
  if (Options.SaveResults)
    ShowRegisterPage();
  else
    ShowTestHeadPage();
  ResultsSaved = true;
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
  TStreamUnZip unzip;
  unzip.OpenStream(Package());
  TXmlCryptManager& crypt = *modules_.XmlCryptManager;
  std::string buffer;
  unzip.ExtractToStream("scontent.xml", buffer);
  crypt.LoadEnvelope(buffer);
  buffer.clear();
  crypt.DecryptDocument(buffer);
  TestDoc.Clear();
  try {
    modules_.TestParserObj->ParseTest(buffer, TestDoc);
  } catch (...) {
    RemoveDtdTempFile();
    throw;
  }
  RemoveDtdTempFile();
  buffer.clear();
  unzip.ExtractToStream("settings.xml", buffer);
  crypt.LoadEnvelope(buffer);
  buffer.clear();
  crypt.DecryptDocument(buffer);
  ApplySettings(buffer);
  // Copies made before seals, and by attach from such a package, carry no seal key.
  buffer.clear();
  unzip.ExtractToStream(kSealKeyMember, buffer);
  SealKey.clear();
  if (!buffer.empty()) {
    crypt.LoadEnvelope(buffer);
    buffer.clear();
    crypt.DecryptDocument(buffer);
    auto key = ReadSealKeyText(buffer);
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
  TTransformProcessor& tp = *modules_.TransformProcessor;
  const std::string text = TestDoc.Output.Text();
  // The document is UTF-8 text that declares utf-16; libxml2 reads it as it is. Text that
  // is not well-formed UTF-8 goes the way through UTF-16, which reads a broken sequence as
  // U+FFFD.
  try {
    tp.LoadPageUtf8(text);
  } catch (const std::runtime_error&) {
    tp.LoadPage(Utf16Document(text));
  }
  tp.SetUtf8Declaration();
  xmlNodePtr root = xmlDocGetRootElement(tp.PageDocument());
  if (!root) throw std::runtime_error(kCannotParse);
  xmlSetProp(root, X("test-name"), X(TestName.c_str()));
  tp.Transform(StyleParams.Lines());
  ShowPage();
  if (HasElement(tp.PageDocument(), "//test-stop") && !Options.ResultsPath.empty())
    AutoSaveResults(Options.ResultsPath);
}

void TMainFrm::ShowPage() {
  host_.ShowHtml(modules_.TransformProcessor->WriteHtml());
}

void TMainFrm::RunTest() {
  ResultsSaved = false;
  // Minutes to seconds without overflow: a limit beyond the range is as good as none.
  TestDoc.TimeLimit = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{Options.TestTime} * 60, INT32_MIN, INT32_MAX));
  TestDoc.Start(Options.ViewProfile->RunMode, Options.RatingLevel);
  ShowRunPage();
}

// ---------------------------------------------------------------- clock and close

void TMainFrm::Timer1Timer() {
  if (!TestDoc.Running) return;
  TestDoc.Tick();
  ImageStream = DrawTimerImage(TestDoc.TimeLeft);
  host_.ReplaceImage("timer", ImageStream);
  host_.ShowTimeLeft(TestDoc.TimeLeft, TimerText(TestDoc.TimeLeft));
  if (!TestDoc.Running) ShowRunPage();
}

bool TMainFrm::ConfirmClose() {
  bool answer = true;
  if (TestDoc.Running) {
    if (!host_.AskYesNo(kQuitRunning, TMessageIcon::Warning)) return false;
    TestDoc.Stop("test-end");
    ShowRunPage();
  }
  if (!ResultsSaved && Options.SaveResults) {
    // A folder that cannot take the file leads to the question, as without a folder.
    bool saved = !Options.ResultsPath.empty() && AutoSaveResults(Options.ResultsPath);
    if (!saved && host_.AskYesNo(kNotSaved, TMessageIcon::Question)) SaveResultsAs();
  }
  return answer;
}

bool TMainFrm::CloseQuery() {
  if (!ConfirmClose()) return false;
  // A placement that cannot be stored must not keep the window open for good: the
  // personal data are stored only when the program ends normally.
  try {
    modules_.SettingsObj->SaveWindowPlacement(host_.WindowPlacement(), kComponentName);
  } catch (const std::exception& e) {
    host_.ShowError(e.what());
  }
  return true;
}

void TMainFrm::ForcedClose() {
  auto report = [](const std::exception& e) { std::cerr << "Nimbrel: " << e.what() << std::endl; };
  if (TestDoc.Running) {
    TestDoc.Stop("test-end");
    try {
      ShowRunPage();
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (!ResultsSaved && Options.SaveResults && TestDoc.Started) {
    try {
      std::string path = FirstFreeResultsPath(modules_.SettingsObj->LocalDir + ResultsBaseName());
      WriteResultsFile(path);
      std::cout << "Nimbrel: results saved to " << path << std::endl;
    } catch (const std::exception& e) {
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
  if (name == "lastreport")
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
  user.LastName = FieldValue(fields, "lastname");
  user.FirstName = FieldValue(fields, "firstname");
  user.Patronymic = FieldValue(fields, "patronymic");
  user.AddInfo = FieldValue(fields, "addinfo");
  user.SaveInfo = FieldValue(fields, "saveinfo") == "saveinfo";
  if (user.LastName.empty()) throw std::runtime_error("Не введена фамилия");
  if (user.FirstName.empty()) throw std::runtime_error("Не введено имя");
  ShowTestHeadPage();
}

void TMainFrm::ApplyTestInput(const TFieldList& fields) {
  TTestInput input = DecodeTestInput(fields);
  for (const auto& a : input.Answers)
    TestDoc.BufferAnswer(a.QuestionIndex, a.AnswerId, DecodeFormText(a.Value));
  if (input.Command == TInputCommand::None) return;
  if (input.Command == TInputCommand::Answer)
    TestDoc.Answer();
  else
    TestDoc.Skip();
  ShowRunPage();
}

void TMainFrm::ShowReportPage() {
  TTransformProcessor& tp = *modules_.TransformProcessor;
  tp.SetPageDocument(BuildResultsDocument());
  tp.Transform();
  ShowPage();
}

// ---------------------------------------------------------------- results

xmlDocPtr TMainFrm::ParseOutput() {
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const std::string text = TestDoc.Output.Text();
  // Read as it is, as in ShowRunPage; through UTF-16 only when that fails.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                kOptions | XML_PARSE_IGNORE_ENC);
  if (!doc) {
    std::string bytes = Utf16Document(text);
    doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kOptions);
  }
  if (!doc || !xmlDocGetRootElement(doc)) {
    xmlFreeDoc(doc);
    throw std::runtime_error(kCannotParse);
  }
  return doc;
}

xmlDocPtr TMainFrm::BuildResultsDocument() {
  TestDoc.ShowRightAnswers = true;
  // The report replaces the run-state document only while it is read, so that a stop page
  // shown again later (a close confirmed after a time-out) is still the stop page.
  // Moved, not copied, when BuildReport writes the report anew; before a run it keeps Output.
  TLineList runState = TestDoc.Started ? std::move(TestDoc.Output) : TestDoc.Output;
  TestDoc.BuildReport();
  TDocPtr doc;
  try {
    doc.reset(ParseOutput());
  } catch (...) {
    TestDoc.Output = std::move(runState);
    throw;
  }
  TestDoc.Output = std::move(runState);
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
  return doc.release();
}

std::string TMainFrm::ResultsBaseName() {
  TDateTimeParts now = DecodeDateTime(Now());
  return MakeResultsBaseName(FormatShortDate(now.Year, now.Month, now.Day),
                             modules_.SettingsObj->UserSettings, TestName);
}

bool TMainFrm::AutoSaveResults(const std::string& folder) {
  std::string path = ResolveResultsFolder(folder, modules_.SettingsObj->ProgramDir);
  if (!DirectoryExists(path.empty() ? "/" : path)) {
    host_.ShowError(kNoFolder + path);
    return false;
  }
  try {
    WriteResultsFile(FirstFreeResultsPath(path + "/" + ResultsBaseName()));
  } catch (const std::exception& e) {
    host_.ShowError(e.what());
    return false;
  }
  return true;
}

void TMainFrm::SaveResultsAs() {
  std::optional<std::string> path =
      host_.SaveDialog(ResultsBaseName() + kResultsExt, kResultsExt, kFilter);
  if (!path || path->empty()) return;
  std::string chosen = *path;
  size_t slash = chosen.rfind('/');
  std::string file = chosen.substr(slash == std::string::npos ? 0 : slash + 1);
  if (file.find('.') == std::string::npos) chosen += kResultsExt;
  WriteResultsFile(chosen);
}

void TMainFrm::WriteResultsFile(const std::string& path) {
  TDocPtr doc(BuildResultsDocument());
  std::string buffer = SaveResultsDocument(doc.get());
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
  for (const std::string& src : SourceAttributes(doc.get())) {
    std::string picture;
    ReadPackageFile(src, picture);
    zip.AddStream(src, &picture);
  }
  zip.CloseArchive();
  WriteFileReplacing(path, archive);
  ResultsSaved = true;
  // Every save says where the file went, a save chosen in the dialog included.
  host_.ShowStatus(kResultsSavedTo + path);
}

}  // namespace nimbrel
