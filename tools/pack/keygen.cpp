// nimbrel-pack keygen: a player key pair and the author's results key pair.
#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "crypto/AuthorKeys.h"
#include "crypto/Base64.h"
#include "tools/pack/Commands.h"
#include "tools/pack/Options.h"

namespace nimbrel::pack {

namespace fs = std::filesystem;

// The folder work sits apart in WriteKeyFolder, which New also calls for the keys of a new test.
int Keygen(const TArgs& args) {
  Options options(args, {"out"});
  WriteKeyFolder(options.Required("out"));
  return 0;
}

void WriteKeyFolder(const std::string& folder) {
  fs::path dir = folder;
  const char* files[] = {"player.key", "player.pub", "author.pem", "author.pub.b64"};
  // All four names are looked up before anything is made or written, so a single leftover file,
  // even just player.pub, refuses the folder and leaves it as it was.
  for (const char* f : files)
    if (fs::exists(dir / f))
      throw std::runtime_error((dir / f).string() +
                               " exists already; give another --out folder or move the old keys "
                               "away first (results encrypted for them need them)");
  std::error_code ec;
  // An existing folder is accepted and keeps its mode; only one created here is narrowed to 0700.
  if (!fs::exists(dir)) {
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("Cannot create " + dir.string() + ": " + ec.message());
    fs::permissions(dir, fs::perms::owner_all, ec);  // it holds private keys
  }

  // Two separate pairs: build takes the player's, while the private half of the author's stays
  // with the author for reading results.
  TRsaKey player = TRsaKey::Generate();
  TRsaKey author = TRsaKey::Generate();
  WriteNewFile((dir / "player.key").string(), player.ProtectedPrivateKeyBlob(), 0600);
  WriteNewFile((dir / "player.pub").string(), player.PublicKeyBlob(), 0644);
  author.SavePrivateKeyPem((dir / "author.pem").string());
  ::chmod((dir / "author.pem").c_str(), 0600);
  // Unlike player.pub, which holds the raw blob, this key is Base64 with a closing newline, since
  // build puts it as text into the XML settings.
  WriteNewFile((dir / "author.pub.b64").string(), Base64Encode(author.PublicKeyBlob()) + "\n",
               0644);

  std::cout << "Wrote " << (dir / "player.key").string()
            << " (player's protected private key; use with build --keys)\n"
            << "Wrote " << (dir / "player.pub").string() << " (player's public key)\n"
            << "Wrote " << (dir / "author.pem").string()
            << " (your results private key, mode 0600; keep it secret, nimbrel-results needs "
               "it)\n"
            << "Wrote " << (dir / "author.pub.b64").string()
            << " (your public results key; build --keys puts it into settings whose "
               "save-results/encrypt-key is empty)\n";
}

}  // namespace nimbrel::pack
