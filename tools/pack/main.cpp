// nimbrel-pack: the test author's tool. Dispatches to the subcommand named first.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tools/Version.h"
#include "tools/pack/Commands.h"
#include "util/FileTools.h"

namespace nimbrel::pack {

namespace {
std::vector<TCommand>& Registry() {
  static std::vector<TCommand> commands;
  return commands;
}

void PrintUsage(std::ostream& out) {
  out << "usage: nimbrel-pack COMMAND [ARGUMENTS]\n"
         "       nimbrel-pack --help | --version\n\ncommands:\n";
  for (const TCommand& c : Commands())
    out << "  " << c.Name << (c.Usage.empty() ? "" : " " + c.Usage) << "\n      " << c.Summary
        << "\n";
}
}  // namespace

const std::vector<TCommand>& Commands() {
  return Registry();
}

TCommandRegistration::TCommandRegistration(TCommand command) {
  auto& r = Registry();
  auto at = std::lower_bound(r.begin(), r.end(), command.Name,
                             [](const TCommand& c, const std::string& n) { return c.Name < n; });
  r.insert(at, std::move(command));
}

int UsageError(const TCommand& command, const std::string& problem) {
  if (!problem.empty()) std::cerr << "nimbrel-pack " << command.Name << ": " << problem << "\n";
  std::cerr << "usage: nimbrel-pack " << command.Name
            << (command.Usage.empty() ? "" : " " + command.Usage) << "\n";
  return kExitUsage;
}

}  // namespace nimbrel::pack

int main(int argc, char** argv) {
  using namespace nimbrel::pack;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "nimbrel-pack: no command given\n";
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(std::cout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << "nimbrel-pack " << nimbrel::kVersion << "\n";
    return kExitOk;
  }
  for (const TCommand& c : Commands()) {
    if (c.Name != args[0]) continue;
    try {
      return c.Run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::bad_alloc&) {
      std::cerr << "nimbrel-pack " << c.Name << ": " << nimbrel::kOutOfMemory << "\n";
      return kExitFailure;
    }
  }
  std::cerr << "nimbrel-pack: unknown command '" << args[0] << "'\n";
  PrintUsage(std::cerr);
  return kExitUsage;
}
