#pragma once
// The subcommands of nimbrel-pack, one source file each; main.cpp lists them in its table.
#include <string>
#include <string_view>
#include <vector>

#include "tools/Cli.h"

namespace nimbrel::pack {

using cli::kExitFailure;
using cli::kExitOk;
using cli::kExitUsage;

// Each runs with the arguments after the subcommand's name and returns the exit code; an
// EUsageError is reported with the subcommand's usage, any other failure with its message.
using TArgs = std::vector<std::string>;
int Attach(const TArgs& args);
int Build(const TArgs& args);
int Check(const TArgs& args);
int Keygen(const TArgs& args);
int New(const TArgs& args);

// "usage: nimbrel-pack NAME ARGUMENTS" and a new line.
std::string CommandUsage(std::string_view name);

}  // namespace nimbrel::pack
