// nimbrel-pack: the test author's tool. Dispatches to the subcommand named first.
#include <iostream>
#include <string>
#include <vector>

#include "tools/Cli.h"
#include "tools/pack/Commands.h"

namespace nimbrel::pack {

namespace {

using TCommand = cli::TSubcommand<TArgs>;

// Ordered by name, as the usage lists them.
const TCommand kCommands[] = {
    {"attach", "--package PKG --key DVCK [--player PATH] --out COPY",
     "writes a player copy carrying the given package and protected key unchanged", Attach},
    {"build",
     "--test TEST.xml --settings SETTINGS.xml [--pictures DIR] [--keys DIR] [--seals DIR] "
     "[--player PATH] --out COPY",
     "checks the test and settings and writes a player copy that carries them (pictures are "
     "read from DIR, by default the test's folder) and a new seal key, kept in --seals DIR "
     "(by default the keys folder's seals/)",
     Build},
    {"check", "FILE", "check an XTF test document as the player will read it", Check},
    {"keygen", "--out DIR",
     "writes DIR/player.key, DIR/player.pub, DIR/author.pem and DIR/author.pub.b64", Keygen},
    {"new", "DIR [--keys KEYS]",
     "writes DIR/test.xml, a starting test, DIR/settings.xml and the keys folder DIR/keys "
     "(or uses KEYS), which build and play as they are",
     New},
};

// The leading space belongs to the arguments, so a command without any leaves no trailing blank:
// check gives " FILE", an empty Usage gives nothing.
std::string Arguments(const TCommand& c) {
  return c.Usage.empty() ? std::string() : std::string(" ").append(c.Usage);
}

std::string Usage() {
  std::string out =
      "usage: nimbrel-pack COMMAND [ARGUMENTS]\n"
      "       nimbrel-pack --help | --version\n\ncommands:\n";
  for (const TCommand& c : kCommands)
    out += "  " + std::string(c.Name) + Arguments(c) + "\n      " + std::string(c.Summary) + "\n";
  return out;
}

}  // namespace

// A name that is not in the table still gets a line, with the name alone; check gives "usage:
// nimbrel-pack check FILE".
std::string CommandUsage(std::string_view name) {
  const TCommand* c = cli::Find(kCommands, name);
  return "usage: nimbrel-pack " + std::string(name) + (c ? Arguments(*c) : "") + "\n";
}

}  // namespace nimbrel::pack

int main(int argc, char** argv) {
  using namespace nimbrel;
  using namespace nimbrel::pack;
  const TArgs args(argv + 1, argv + argc);
  if (args.empty()) return cli::UsageError("nimbrel-pack", "no command given", Usage());
  // Asked before the lookup, since --help and --version are not in the table and would be reported
  // as unknown commands.
  if (auto code = cli::HelpOrVersion("nimbrel-pack", args[0], Usage())) return *code;
  const TCommand* c = cli::Find(kCommands, args[0]);
  if (!c) return cli::UsageError("nimbrel-pack", "unknown command '" + args[0] + "'", Usage());
  // The command sees only what follows its own name, so args[0] in Check is the file.
  const TArgs rest(args.begin() + 1, args.end());
  // Help is looked for only in the first argument after the command, and before Run: Check would
  // take --help for the name of a file to read.
  if (!rest.empty())
    if (auto code = cli::CommandHelp(rest[0], CommandUsage(c->Name))) return *code;
  // Commands report bad arguments by throwing cli::EUsageError; the usage passed along here is
  // that of this one command, not the whole list.
  return cli::Guarded("nimbrel-pack " + args[0], CommandUsage(c->Name),
                      [&] { return c->Run(rest); });
}
