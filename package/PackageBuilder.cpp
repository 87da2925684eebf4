/*
 * Turns a test, its settings and the pictures it names into one zip package in memory.
 * BuildPackage checks both documents with the same classes that load them elsewhere, then finds
 * and reads the pictures, and only then encrypts and writes, so bad input throws before the
 * archive is opened. The remaining functions help a caller prepare: they tell whether the settings
 * want a results key, put one in, and collect warnings that do not stop a build. No state is
 * shared; each function that takes XML text parses it anew.
 */
#include "package/PackageBuilder.h"

#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>

#include "crypto/AuthorKeys.h"
#include "crypto/Base64.h"
#include "crypto/KeyBlob.h"
#include "crypto/Seal.h"
#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/ExeTestOptions.h"
#include "package/StreamZip.h"
#include "package/TestParser.h"
#include "package/internal/XmlText.h"
#include "questions/CheckQuest.h"
#include "questions/RadioQuest.h"
#include "util/TextTools.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Walks siblings by loop and children by recursion, so names come out in document order. Names
// differing only in ASCII case count as one: of "A.png" and then "a.png" only "A.png" is kept. An
// empty src is collected too, and PicturePath refuses it later.
void CollectImages(const xmlNode* node, std::vector<std::string>& out,
                   std::set<std::string>& seen) {
  for (const xmlNode* c = node; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xmltext::QualifiedName(c) == "img") {
      xmlChar* src = xmlGetNoNsProp(c, BAD_CAST "src");
      if (src) {
        std::string name = reinterpret_cast<const char*>(src);
        xmlFree(src);
        if (seen.insert(LowerAscii(name)).second) out.push_back(name);
      }
    }
    CollectImages(c->children, out, seen);
  }
}

std::string ReadPicture(const std::string& path, const std::string& name) {
  std::error_code ec;
  // The size is tested before reading, so an oversized file is never loaded.
  auto size = fs::file_size(path, ec);
  if (ec) throw std::runtime_error("Cannot read picture \"" + name + "\" (" + path + ")");
  if (size > kMaxZipMemberSize)
    throw std::runtime_error("Picture \"" + name + "\" is larger than 256 MiB");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has the fail bit without the end-of-file bit, and so throws
  // here instead of passing as an empty picture.
  if (!in.good() && !in.eof())
    throw std::runtime_error("Cannot read picture \"" + name + "\" (" + path + ")");
  return bytes;
}

// The encrypt-key element the player reads: the first under a save-results child of the
// root, in document order, as the settings reader selects it.
xmlNode* EncryptKeyElement(xmlDoc* doc) {
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  for (xmlNode* p = root ? root->children : nullptr; p; p = p->next) {
    // A save-results without an encrypt-key does not end the search; the next one is tried.
    if (p->type != XML_ELEMENT_NODE || xmltext::QualifiedName(p) != "save-results") continue;
    if (const xmlNode* c = xmltext::FirstChildElement(p, "encrypt-key"))
      return const_cast<xmlNode*>(c);
  }
  return nullptr;
}

}  // namespace

void CheckTest(const std::string& test) {
  ParsedTest(test);
}

std::unique_ptr<TTestDoc> ParsedTest(const std::string& test) {
  TTestParserObj parser;
  // Declared after the parser, hence destroyed before it: the resolver's destructor still has a
  // live parser to unhook from.
  TDtdResolver resolver(parser);
  auto doc = std::make_unique<TTestDoc>();
  parser.ParseTest(test, *doc);
  return doc;
}

// An empty key is accepted. A key that is given must be Base64, must differ from the player's own
// key, and must work in a trial encryption.
void CheckSettings(const std::string& settings, const std::string& playerPublicKey) {
  TExeTestOptions options;
  options.LoadFromStream(settings);
  if (!options.EncryptKey.empty()) {
    auto blob = TryBase64Decode(options.EncryptKey);
    // The player's private key travels in every copy, so results sealed for its public half
    // would open for anyone holding a copy.
    if (blob && !playerPublicKey.empty() && *blob == playerPublicKey)
      throw std::runtime_error(
          "The settings' save-results/encrypt-key is the player's own public key, whose private "
          "half is in every copy; put the one-line contents of author.pub.b64 there");
    try {
      // Caught just below, so that text that is not Base64 and a blob that cannot encrypt end in
      // the same message.
      if (!blob) throw std::runtime_error("not Base64");
      // What the player does with it when it saves: a key it cannot wrap a session key
      // for (a signature key, say) would fail only then.
      std::string sample = "results";
      blob::EncryptForPublicKeyBlob(sample, *blob);
    } catch (const std::exception&) {
      throw std::runtime_error(
          "The settings' save-results/encrypt-key is not the Base64 text of a public key blob; "
          "put the one-line contents of author.pub.b64 (made by nimbrel-pack keygen) there");
    }
  }
}

TResultsKey ResultsKeyRequest(const std::string& settings) {
  TExeTestOptions options;
  options.LoadFromStream(settings);
  if (!options.SaveResults) return TResultsKey::NotSaved;
  if (!options.EncryptKey.empty()) return TResultsKey::Given;
  // The loaded options hold an empty key both when the element is empty and when it is absent, so
  // the document is parsed again to tell Empty from Clear.
  std::unique_ptr<xmlDoc, DocFree> doc(xmltext::ParseSafely(settings));
  return EncryptKeyElement(doc.get()) ? TResultsKey::Empty : TResultsKey::Clear;
}

std::string WithResultsKey(const std::string& settings, const std::string& key) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmltext::ParseSafely(settings));
  xmlNode* element = EncryptKeyElement(doc.get());
  if (!element) throw std::runtime_error("The settings have no save-results/encrypt-key");
  // xmlNodeSetContent reads its argument as markup text with entities, so the key is escaped
  // first; a bare & would otherwise not survive.
  xmlChar* escaped = xmlEncodeSpecialChars(doc.get(), BAD_CAST key.c_str());
  xmlNodeSetContent(element, escaped);
  xmlFree(escaped);
  xmlChar* bytes = nullptr;
  int size = 0;
  // Writes the whole document out anew, so the result may differ from the input in details of
  // markup outside the key. The buffer is the caller's to free.
  xmlDocDumpMemory(doc.get(), &bytes, &size);
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  xmlFree(bytes);
  return out;
}

std::vector<std::string> TestWarnings(const TTestDoc& test) {
  std::vector<std::string> warnings;
  for (int32_t i = 0; i < test.Questions.Count(); ++i) {
    const TQuestion& q = *test.Questions.Item(i);
    const bool choice =
        dynamic_cast<const TRadioQuest*>(&q) || dynamic_cast<const TCheckQuest*>(&q);
    // Questions are numbered from 1 in the text: item 0 is "question 1".
    if (choice && q.Answers.Count() == 0)
      warnings.push_back("question " + std::to_string(i + 1) +
                         (q.Id.empty() ? "" : " (id \"" + q.Id + "\")") +
                         " is a choice question without answers: nobody can answer it, so a "
                         "run that reaches it ends only by time or by closing");
  }
  return warnings;
}

std::vector<std::string> SettingsWarnings(const std::string& settings) {
  std::vector<std::string> warnings;
  std::unique_ptr<xmlDoc, DocFree> doc(xmltext::ParseSafely(settings));
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  // Text that does not parse gives no warnings; LoadFromStream is what rejects it.
  if (!root) return warnings;
  // A missing or empty element is passed over. With "ten" as test-time the warning says the player
  // takes 0, the fallback LoadFromStream uses.
  auto number = [&](const char* name, const std::string& taken) {
    const xmlNode* e = xmltext::FirstChildElement(root, name);
    if (!e) return;
    std::string text = xmltext::NormalizedText(e);
    if (!text.empty() && !TryStrToInt(text))
      warnings.push_back(std::string(name) + " \"" + text +
                         "\" is not a whole number; the player takes " + taken);
  };
  number("test-time", "0, no time limit");
  number("rating-level", "-1");
  if (const xmlNode* view = xmltext::FirstChildElement(root, "view-profile"))
    for (const xmlNode* c = view->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || xmltext::QualifiedName(c) != "base-params") continue;
      const xmlNode* mode = xmltext::FirstChildElement(c, "test-run-mode");
      if (!mode) continue;
      std::string text = xmltext::NormalizedText(mode);
      // Unlike the numbers above, an empty test-run-mode is warned about too.
      if (text != "step" && text != "list" && text != "sepmsg")
        warnings.push_back("test-run-mode \"" + text +
                           "\" is not step, list or sepmsg; the player runs the test as step");
    }
  return warnings;
}

std::vector<std::string> PictureNames(const std::string& test) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmltext::ParseSafely(test));
  if (!doc) throw std::runtime_error("The test document is not well-formed XML");
  std::vector<std::string> out;
  std::set<std::string> seen;
  CollectImages(xmlDocGetRootElement(doc.get()), out, seen);
  return out;
}

// Maps a picture name to a real file inside the folder or throws. The rules on the name itself
// come first and need no disk access; the file system is asked afterwards.
std::string PicturePath(const std::string& folder, const std::string& name) {
  auto refuse = [&](const std::string& why) -> std::runtime_error {
    return std::runtime_error("Picture \"" + name + "\" named by the test is refused: " + why);
  };
  if (name.empty()) throw refuse("the name is empty");
  // Compared in lower case, so "Settings.XML" is refused as well.
  const std::string lower = LowerAscii(name);
  if (lower == "scontent.xml" || lower == "settings.xml" || lower == "content.xml" ||
      lower == LowerAscii(kSealKeyMember) || lower == LowerAscii(kSealMember))
    throw refuse(
        "the package or the results file keeps something else under that name; "
        "rename the picture");
  // The colon test catches drive names, such as "C:pic.png", on any platform.
  if (name.front() == '/' || name.front() == '\\' || (name.size() > 1 && name[1] == ':'))
    throw refuse("absolute names are not allowed; name it relative to the picture folder");
  size_t start = 0;
  // Splits at both kinds of slash and compares whole components: "a/../b.png" is refused,
  // "a..b.png" is not.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0)
      throw refuse("\"..\" is not allowed; keep the pictures inside the picture folder");
    start = end + 1;
  }
  std::error_code ec;
  // An empty folder means the current directory.
  fs::path base = fs::canonical(folder.empty() ? "." : folder, ec);
  if (ec) throw std::runtime_error("Picture folder " + folder + " does not exist");
  fs::path candidate = base / name;
  if (!fs::exists(candidate, ec))
    throw std::runtime_error("Picture \"" + name + "\" named by the test is missing: put it at " +
                             candidate.string() + " or give the folder with --pictures");
  fs::path real = fs::canonical(candidate, ec);
  if (ec) throw refuse(ec.message());
  // Both paths are canonical here, with symbolic links resolved. With the base /pics,
  // /pics/sub/a.png gives "sub/a.png" and passes, while a link leading to /other/a.png gives
  // "../other/a.png" and is refused.
  auto rel = real.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") throw refuse("it resolves outside the picture folder");
  if (!fs::is_regular_file(real)) throw refuse("it is not a regular file");
  return real.string();
}

std::string BuildPackage(const TPackageInput& input) {
  CheckTest(input.Test);
  CheckSettings(input.Settings, input.PlayerPublicKey);
  std::vector<std::pair<std::string, std::string>> pictures;
  // The member keeps the name as the test spells it, while the bytes come from the resolved path.
  for (const std::string& name : PictureNames(input.Test))
    pictures.emplace_back(name, ReadPicture(PicturePath(input.PictureFolder, name), name));

  std::string content = EncryptEnvelope(input.Test, input.PlayerPublicKey);
  std::string settings = EncryptEnvelope(input.Settings, input.PlayerPublicKey);
  std::string zip;
  TStreamZip writer;
  writer.OpenArchive(zip);
  writer.AddStream("scontent.xml", &content);
  writer.AddStream("settings.xml", &settings);
  std::string seal;
  // Without a seal key the package simply lacks this member. The key is turned into Base64 before
  // it goes into the envelope.
  if (!input.SealKey.empty()) {
    seal = EncryptEnvelope(Base64Encode(input.SealKey), input.PlayerPublicKey);
    writer.AddStream(kSealKeyMember, &seal);
  }
  // Pictures go in as read, without an envelope, unlike the members above.
  for (const auto& [name, bytes] : pictures)
    writer.AddStream(name, &bytes);
  writer.CloseArchive();
  return zip;
}

}  // namespace nimbrel
