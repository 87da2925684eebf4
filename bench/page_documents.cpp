// The page documents the player transforms, written out for the reference figures of
// bench/run: plays a test in the shell (no sockets) up to its first run page and its report
// page and writes each page document with the stylesheet parameters in force.
//
//   nimbrel-bench-pages TEST.xml SETTINGS.xml OUTDIR
//
// writes OUTDIR/run.xml, OUTDIR/report.xml and OUTDIR/params.txt (name=value a line). The
// report follows a submission answering every question with its first option.
#include <libxml/tree.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "app/Player.h"
#include "crypto/AuthorKeys.h"
#include "package/PackageBuilder.h"
#include "presentation/Prefixes.h"
#include "presentation/Transform.h"
#include "support/HarnessHost.h"
#include "util/XmlPtr.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WritePage(xmlDocPtr doc, const std::string& path) {
  if (!doc || xmlSaveFile(path.c_str(), doc) < 0) throw std::runtime_error("cannot write " + path);
}

std::string Cmd(const std::string& name) {
  return std::string(nimbrel::CommandPrefix) + "/" + name;
}

}  // namespace

int main(int argc, char** argv) try {
  using namespace nimbrel;
  if (argc != 4) {
    std::cerr << "usage: nimbrel-bench-pages TEST.xml SETTINGS.xml OUTDIR\n";
    return 2;
  }
  const std::string out = argv[3];
  std::filesystem::create_directories(out);
  char dirTemplate[] = "/tmp/nimbrel-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) throw std::runtime_error("cannot make a temporary folder");
  const std::string programDir = dirTemplate;

  TRsaKey copy = TRsaKey::Generate();
  TPackageInput in;
  in.Test = Read(argv[1]);
  in.Settings = Read(argv[2]);
  in.PictureFolder = std::filesystem::path(argv[1]).parent_path().string();
  in.PlayerPublicKey = copy.PublicKeyBlob();
  std::map<std::string, std::string> resources = {{"DVCF", BuildPackage(in)},
                                                  {"DVCK", copy.ProtectedPrivateKeyBlob()}};

  THarnessHost host;
  host.QueueYesNo(false);  // the save question at the end, should one come
  TPlayer player(
      host,
      [&resources](const std::string& name) -> std::optional<std::string> {
        auto it = resources.find(name);
        if (it == resources.end()) return std::nullopt;
        return it->second;
      },
      programDir);
  // The shell lets a page document go once shown: keep a copy of the last one.
  nimbrel::xml::TDocPtr shown;
  player.Modules().TransformProcessor->OnTransformed = [&shown](xmlDocPtr doc) {
    shown.reset(xmlCopyDoc(doc, 1));
  };
  host.Attach(player.MainFrm());
  host.Start();
  host.Submit(Cmd("register"), {"lastname=Bench", "firstname=Bench", "patronymic=", "addinfo="});
  host.Click(Cmd("runtest"));
  WritePage(shown.get(), out + "/run.xml");
  std::ofstream params(out + "/params.txt");
  for (const auto& [name, value] : player.Modules().TransformProcessor->Parameters())
    params << name << "=" << value << "\n";
  // Every question answered with its first option, as one list page sends them.
  TFieldList answers;
  for (int32_t i = 0; i < player.MainFrm().TestDoc.Questions.Count(); ++i)
    answers.push_back("ANSW/" + std::to_string(i) + "=0");
  answers.push_back("CMD/NEXT=1");
  host.Submit(Cmd("testinput"), answers);
  if (player.MainFrm().TestDoc.Running) player.MainFrm().TestDoc.Stop("test-end");
  host.Click(Cmd("lastreport"));
  WritePage(shown.get(), out + "/report.xml");
  std::filesystem::remove_all(programDir);
  if (!host.Errors.empty()) throw std::runtime_error(host.Errors.front());
  return 0;
} catch (const std::exception& e) {
  std::cerr << "nimbrel-bench-pages: " << e.what() << "\n";
  return 1;
}
