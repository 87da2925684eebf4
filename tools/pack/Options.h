#pragma once
// What the keygen, build and attach subcommands share: "--name value" options, files, the
// player executable to copy and the output rules.
#include <map>
#include <string>
#include <vector>

#include "tools/Cli.h"

namespace nimbrel::pack {

// "--name value" or "--name=value". Unknown names, a missing value, a repeated option or a
// missing required one fail with a cli::EUsageError naming the option.
class Options {
 public:
  Options(const std::vector<std::string>& args, const std::vector<std::string>& known);
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  const std::string& Required(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = {}) const;

 private:
  std::map<std::string, std::string> values_;
};

std::string ReadFile(const std::string& path, const std::string& what);
// Creates a new file with `mode`; an existing file is never replaced.
void WriteNewFile(const std::string& path, const std::string& bytes, unsigned mode);

// What keygen writes: the player's key pair and the author's results key pair into FOLDER
// (made, mode 0700, when missing), saying so on standard output. Existing keys are never
// replaced.
void WriteKeyFolder(const std::string& folder);

// The player program to copy: `given` when not empty, else the nimbrel beside nimbrel-pack
// (in the build tree, tools/player/nimbrel). Fails with what to do when there is none.
std::string PlayerPath(const std::string& given);

// Makes the folder of PATH when it is missing, as keygen makes its own.
void MakeParentFolder(const std::string& path);

// Fails when `out` names one of the inputs (the same file, or the same path) or a folder.
void RefuseInputAsOutput(const std::string& out, const std::vector<std::string>& inputs);

}  // namespace nimbrel::pack
