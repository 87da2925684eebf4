// nimbrel-pack build: checks a test and its settings as the player reads them and writes a
// player copy that carries them.
#include <filesystem>
#include <iostream>

#include "crypto/AuthorKeys.h"
#include "crypto/KeyBlob.h"
#include "crypto/Seal.h"
#include "package/PackageBuilder.h"
#include "package/ResourceBundle.h"
#include "tools/pack/Commands.h"
#include "tools/pack/Options.h"
#include "util/TextTools.h"

namespace nimbrel::pack {
namespace {

namespace fs = std::filesystem;

// The two halves must belong together: the package is encrypted for one and the copy carries the
// other to open it.
struct PlayerKeys {
  std::string protectedKey;  // DVCK
  std::string publicKey;     // PUBLICKEYBLOB the package is encrypted for
};

// Reads both key files and proves that they match before handing them on.
PlayerKeys LoadKeys(const fs::path& dir) {
  PlayerKeys keys{ReadFile((dir / "player.key").string(), "player key"),
                  ReadFile((dir / "player.pub").string(), "player public key")};
  ossl::PKeyPtr pair;
  try {
    pair = blob::UnprotectPrivateKeyBlob(keys.protectedKey, kPassPhrase);
  } catch (const std::exception& e) {
    throw std::runtime_error((dir / "player.key").string() +
                             " does not open with this build's "
                             "pass phrase (" +
                             e.what() + "); make new keys with keygen");
  }
  // The public half is derived again from the private key and compared byte for byte. With a stale
  // player.pub the package would be encrypted for a key the copy does not carry.
  if (blob::ExportPublicKeyBlob(pair.get()) != keys.publicKey)
    throw std::runtime_error((dir / "player.pub").string() + " is not the public half of " +
                             (dir / "player.key").string() + "; make new keys with keygen");
  return keys;
}

// Settings that ask for encrypted results with the key left empty get the author's key of
// the --keys folder; a key written in the settings wins. Says where the key came from.
std::string ResultsKeyFrom(std::string& settings, const std::string& settingsPath,
                           const Options& options) {
  TResultsKey request;
  // Build calls this before CheckSettings, so settings that cannot be read fail here first and
  // need the same message.
  try {
    request = ResultsKeyRequest(settings);
  } catch (const std::exception& e) {
    throw std::runtime_error("The player would refuse the settings " + settingsPath + ": " +
                             e.what());
  }
  switch (request) {
    case TResultsKey::NotSaved:
      // An empty answer makes Build leave the results key out of its closing report.
      return {};
    case TResultsKey::Clear:
      return "results saved unencrypted";
    case TResultsKey::Given:
      return "results key from the settings";
    // The one case that goes on below, where the key may be filled in.
    case TResultsKey::Empty:
      break;
  }
  if (!options.Has("keys")) {
    std::cerr << "nimbrel-pack: warning: " << settingsPath
              << ": save-results/encrypt-key is empty, so the results are saved unencrypted; "
                 "give --keys DIR to fill in DIR/author.pub.b64\n";
    return "results saved unencrypted";
  }
  fs::path file = fs::path(options.Get("keys")) / "author.pub.b64";
  // Changes the caller's settings in place; Trim takes off the line end a text file usually has.
  settings = WithResultsKey(settings, Trim(ReadFile(file.string(), "author's public key")));
  return "results key from " + file.string();
}

}  // namespace

// Works in an order that puts the checks first: paths, settings and test, pictures, then keys, the
// package, the seal key file and last the copy. A test or settings the player would refuse
// therefore stop the build before anything is written.
int Build(const TArgs& args) {
  Options options(args, {"test", "settings", "pictures", "keys", "seals", "player", "out"});
  std::string testPath = options.Required("test");
  std::string settingsPath = options.Required("settings");
  std::string out = options.Required("out");
  std::string player = PlayerPath(options.Get("player"));
  std::string pictures = options.Get("pictures", fs::path(testPath).parent_path().string());
  // A test given as a bare name such as test.xml has an empty parent path, which stands for the
  // current folder.
  if (pictures.empty()) pictures = ".";

  std::vector<std::string> inputs = {testPath, settingsPath, player};
  // The key files are listed whether or not they exist, as RefuseInputAsOutput can also compare by
  // path; --out must not take the place of one.
  if (options.Has("keys")) {
    inputs.push_back((fs::path(options.Get("keys")) / "player.key").string());
    inputs.push_back((fs::path(options.Get("keys")) / "player.pub").string());
    inputs.push_back((fs::path(options.Get("keys")) / "author.pub.b64").string());
  }
  RefuseInputAsOutput(out, inputs);

  TPackageInput input;
  input.Test = ReadFile(testPath, "test");
  input.Settings = ReadFile(settingsPath, "settings");
  // Has to run before CheckSettings and BuildPackage, so that both see the settings with the
  // results key filled in.
  std::string resultsKey = ResultsKeyFrom(input.Settings, settingsPath, options);
  input.PictureFolder = pictures;
  std::unique_ptr<TTestDoc> test;
  try {
    test = ParsedTest(input.Test);
  } catch (const std::exception& e) {
    throw std::runtime_error("The player would refuse the test " + testPath + ": " + e.what());
  }
  try {
    CheckSettings(input.Settings);
  } catch (const std::exception& e) {
    throw std::runtime_error("The player would refuse the settings " + settingsPath + ": " +
                             e.what());
  }
  // Warnings go to standard error and do not stop the build.
  for (const std::string& warning : TestWarnings(*test))
    std::cerr << "nimbrel-pack: warning: " << testPath << ": " << warning << "\n";
  for (const std::string& warning : SettingsWarnings(input.Settings))
    std::cerr << "nimbrel-pack: warning: " << settingsPath << ": " << warning << "\n";
  // The pictures are known only once the test has been read, so their paths get a second round of
  // the output check here.
  std::vector<std::string> names = PictureNames(input.Test);
  for (const std::string& name : names) {
    std::string path = PicturePath(pictures, name);
    RefuseInputAsOutput(out, {path});
  }

  PlayerKeys keys;
  if (options.Has("keys")) {
    keys = LoadKeys(options.Get("keys"));
  } else {
    // Without --keys each build makes its own pair, and the private half goes only into the copy,
    // in protected form.
    TRsaKey pair = TRsaKey::Generate();
    keys = {pair.ProtectedPrivateKeyBlob(), pair.PublicKeyBlob()};
  }
  input.PlayerPublicKey = keys.publicKey;
  // The seal key goes beside the author's keys, where nimbrel-results looks for it.
  std::string sealFolder = options.Get(
      "seals", options.Has("keys") ? (fs::path(options.Get("keys")) / "seals").string() : "");
  std::string sealPath;
  if (!sealFolder.empty()) {
    input.SealKey = NewSealKey();
    // The name comes from the key's own id, so keys of several builds can lie side by side in one
    // folder.
    sealPath = (fs::path(sealFolder) / (SealKeyId(input.SealKey) + ".key")).string();
  }
  // Built before the seal key is saved, so a package that fails leaves no key file without a copy
  // to go with it.
  std::string package = BuildPackage(input);
  if (!sealPath.empty()) {
    std::error_code ec;
    // Only a folder made here is narrowed to its owner; one that already exists keeps its
    // permissions.
    if (!fs::exists(sealFolder)) {
      fs::create_directories(sealFolder, ec);
      if (ec) throw std::runtime_error("Cannot create " + sealFolder + ": " + ec.message());
      fs::permissions(sealFolder, fs::perms::owner_all, ec);  // it holds secret keys
    }
    // Written before the copy, so a failure to save the key ends the build while no copy sealing
    // with it exists. Mode 0600 leaves the file to its owner.
    WriteNewFile(sealPath, SealKeyFileText(input.SealKey), 0600);
  }

  TResourceBundle bundle;
  bundle.Add(kPackageResource, package);
  bundle.Add(kKeyResource, keys.protectedKey);
  MakeParentFolder(out);
  WritePlayerCopy(player, bundle, out);

  std::cout << "Wrote " << out << ": the player " << player << " with the test " << testPath
            << " and the settings " << settingsPath << " (package " << package.size() << " bytes, "
            << names.size() << (names.size() == 1 ? " picture" : " pictures");
  // Two pictures come out as "2 pictures: a.png, b.png"; with none, the count stands alone.
  for (size_t i = 0; i < names.size(); ++i)
    std::cout << (i ? ", " : ": ") << names[i];
  std::cout << "; "
            << (options.Has("keys") ? "player key from " + options.Get("keys")
                                    : std::string("a new player key pair"))
            << (resultsKey.empty() ? "" : "; " + resultsKey)
            << (sealPath.empty() ? std::string("; no seal key") : "; seal key " + sealPath)
            << ")\n";
  // A note on standard error and not a failure: the copy is already written and the exit code
  // stays 0.
  if (sealPath.empty())
    std::cerr << "nimbrel-pack: note: without --keys or --seals the copy seals no results, so "
                 "nimbrel-results cannot tell results changed by hand\n";
  return 0;
}

}  // namespace nimbrel::pack
