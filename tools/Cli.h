#pragma once
// The command-line shape nimbrel-pack and nimbrel-results share: a constant table of
// subcommands in each main.cpp, and one way of reporting usage and exit codes. Usage errors
// exit 2 with the usage on standard error; --help prints it on standard output and exits 0.
#include <cstddef>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/Version.h"
#include "util/FileTools.h"

namespace nimbrel::cli {

enum TExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// A wrong command line: reported with the usage, exit 2.
struct EUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One row of a program's table of subcommands; `Args` is what the handler takes.
template <class Args>
struct TSubcommand {
  std::string_view Name;
  std::string_view Usage;    // the arguments, e.g. "FILE"
  std::string_view Summary;  // one line for the program's usage text
  int (*Run)(const Args& args);
};

// The row named `name`, or nullptr.
template <class Row, std::size_t N>
const Row* Find(const Row (&table)[N], std::string_view name) {
  for (const Row& row : table)
    if (row.Name == name) return &row;
  return nullptr;
}

// Prints "WHO: PROBLEM" (when there is a problem) and the usage on standard error.
inline int UsageError(std::string_view who, std::string_view problem, std::string_view usage) {
  if (!problem.empty()) std::cerr << who << ": " << problem << "\n";
  std::cerr << usage;
  return kExitUsage;
}

inline bool IsHelpFlag(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// The answer to a first argument of --help, -h, help or --version, if it is one of them.
inline std::optional<int> HelpOrVersion(std::string_view program, std::string_view first,
                                        std::string_view usage) {
  if (IsHelpFlag(first) || first == "help") {
    std::cout << usage;
    return kExitOk;
  }
  if (first == "--version") {
    std::cout << program << " " << kVersion << "\n";
    return kExitOk;
  }
  return std::nullopt;
}

// The answer to "PROGRAM COMMAND --help": the command's usage on standard output.
inline std::optional<int> CommandHelp(std::string_view afterCommand, std::string_view usage) {
  if (!IsHelpFlag(afterCommand)) return std::nullopt;
  std::cout << usage;
  return kExitOk;
}

// Runs `body`: an EUsageError is a usage error, any other failure prints "WHO: MESSAGE" and
// exits 1.
template <class F>
int Guarded(std::string_view who, std::string_view usage, F&& body) {
  try {
    return body();
  } catch (const EUsageError& e) {
    return UsageError(who, e.what(), usage);
  } catch (const std::bad_alloc&) {
    std::cerr << who << ": " << kOutOfMemory << "\n";
  } catch (const std::exception& e) {
    std::cerr << who << ": " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace nimbrel::cli
