// nimbrel-pack attach: writes a player copy from a ready package and protected key.
#include <filesystem>
#include <iostream>

#include "crypto/CryptManager.h"
#include "crypto/KeyBlob.h"
#include "package/ResourceBundle.h"
#include "package/StreamZip.h"
#include "tools/pack/Commands.h"
#include "tools/pack/Options.h"

namespace nimbrel::pack {

namespace fs = std::filesystem;

int Attach(const TArgs& args) {
  Options options(args, {"package", "key", "player", "out"});
  std::string packagePath = options.Required("package");
  std::string keyPath = options.Required("key");
  std::string out = options.Required("out");
  std::string player = PlayerPath(options.Get("player"));
  // Comes before any reading or writing, with the player included, since that is an input as well.
  RefuseInputAsOutput(out, {packagePath, keyPath, player});

  std::string package = ReadFile(packagePath, "package");
  std::string key = ReadFile(keyPath, "protected key");
  // The bytes go in unchanged; these checks only catch a mix-up before the player would.
  try {
    // The opened archive is thrown away; only whether OpenStream throws matters, and the bundle
    // gets the bytes as read.
    TStreamUnZip zip;
    zip.OpenStream(package);
  } catch (const std::exception& e) {
    throw std::runtime_error(packagePath + " is not a ZIP package (" + e.what() +
                             "); give the package made for this key");
  }
  try {
    // The unlocked key is dropped at once. The copy carries the protected form, so this only
    // proves that the pass phrase fits.
    blob::UnprotectPrivateKeyBlob(key, kPassPhrase);
  } catch (const std::exception& e) {
    throw std::runtime_error(keyPath + " does not open with this build's pass phrase (" + e.what() +
                             "); give a player.key made by keygen");
  }

  TResourceBundle bundle;
  bundle.Add(kPackageResource, package);
  bundle.Add(kKeyResource, key);
  // Folders are made only after both checks have passed, so a refused package or key leaves
  // nothing behind on disk.
  MakeParentFolder(out);
  // The bundle holds both resources by now; anything added after this call would not reach the
  // copy.
  WritePlayerCopy(player, bundle, out);
  std::cout << "Wrote " << out << ": the player " << player << " with the package " << packagePath
            << " (" << package.size() << " bytes) and the key " << keyPath << "\n";
  return 0;
}

}  // namespace nimbrel::pack
