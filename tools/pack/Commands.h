#pragma once
// The subcommands of nimbrel-pack. Each one lives in its own source file and registers
// itself with a static TCommandRegistration.
#include <string>
#include <vector>

namespace nimbrel::pack {

// Exit codes shared by the subcommands.
enum TExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct TCommand {
  std::string Name;
  std::string Usage;    // the arguments, e.g. "FILE"
  std::string Summary;  // one line for the program's usage text
  // Runs with the arguments after the subcommand's name; returns the exit code.
  int (*Run)(const std::vector<std::string>& args);
};

// The registered subcommands, ordered by name.
const std::vector<TCommand>& Commands();

struct TCommandRegistration {
  explicit TCommandRegistration(TCommand command);
};

// Prints "usage: nimbrel-pack NAME USAGE" on standard error and returns kExitUsage.
int UsageError(const TCommand& command, const std::string& problem = std::string());

}  // namespace nimbrel::pack
