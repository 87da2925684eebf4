/*
 * Gives the subcommands their option parsing, whole-file reads, create-only writes, the search for
 * the player and the checks on the output path. A mistake in the command line is thrown as
 * cli::EUsageError, while trouble with files is a std::runtime_error, and that choice decides
 * whether the usage is shown. RefuseInputAsOutput has to run before anything is written to the
 * output path.
 */
#include "tools/pack/Options.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/Version.h"
#include "util/FileTools.h"

namespace nimbrel::pack {

namespace fs = std::filesystem;

Options::Options(const std::vector<std::string>& args, const std::vector<std::string>& known) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) throw cli::EUsageError("unexpected argument \"" + arg + "\"");
    const std::string body = arg.substr(2);
    // Only the first = splits, so --out=a=b gives the name out and the value a=b.
    const size_t eq = body.find('=');
    const bool inlineValue = eq != std::string::npos;
    std::string name = inlineValue ? body.substr(0, eq) : body;
    std::string value = inlineValue ? body.substr(eq + 1) : std::string();
    // Checked before the value is fetched, so a mistyped last option is reported as unknown and
    // not as lacking a value.
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw cli::EUsageError("unknown option --" + name);
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw cli::EUsageError("option --" + name + " needs a value");
      // Takes the next argument whatever it looks like and steps over it, so the loop does not
      // read it as an option.
      value = args[++i];
    }
    if (values_.count(name)) throw cli::EUsageError("option --" + name + " is given twice");
    values_[name] = value;
  }
}

const std::string& Options::Required(const std::string& name) const {
  auto it = values_.find(name);
  // An empty value counts as missing here, whereas Get returns it as given and uses the fallback
  // only for an absent option.
  if (it == values_.end() || it->second.empty())
    throw cli::EUsageError("option --" + name + " is required");
  return it->second;
}

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

std::string ReadFile(const std::string& path, const std::string& what) {
  TReadResult r = ReadRegularFile(path);
  if (!r.Bytes) throw std::runtime_error("cannot read the " + what + " " + path + ": " + r.Problem);
  return std::move(*r.Bytes);
}

void WriteNewFile(const std::string& path, const std::string& bytes, unsigned mode) {
  // O_EXCL makes the check for an existing file and its creation one step; the umask may still
  // take bits from the mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of no bytes is a failure too, or the loop could spin. The partial file is removed
    // because O_EXCL would otherwise refuse the next attempt.
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

std::string PlayerPath(const std::string& given) {
  std::error_code ec;
  if (!given.empty()) {
    if (!fs::is_regular_file(given, ec))
      throw std::runtime_error("no player program at " + given +
                               "; give the path of the nimbrel executable with --player");
    return given;
  }
  // The link gives the running program's real location, whatever the current folder or PATH; if it
  // cannot be read, the search starts from the current folder.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path folder = ec ? fs::path(".") : self.parent_path();
  fs::path beside = folder / "nimbrel";
  fs::path installed = (folder / kInstalledPlayer).lexically_normal();
  // The last candidate fits the build tree: from tools/pack it leads to tools/player/nimbrel.
  for (const fs::path& p : {beside, installed, folder.parent_path() / "player" / "nimbrel"})
    if (fs::is_regular_file(p, ec)) return p.string();
  throw std::runtime_error("no player program at " + beside.string() + " or " + installed.string() +
                           "; install nimbrel there or give --player PATH");
}

void MakeParentFolder(const std::string& path) {
  fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  // A bare file name has an empty parent and needs no folder.
  if (folder.empty() || fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Cannot create " + folder.string() + ": " + ec.message());
}

void RefuseInputAsOutput(const std::string& out, const std::vector<std::string>& inputs) {
  std::error_code ec;
  if (fs::is_directory(out, ec))
    throw cli::EUsageError("--out " + out + " is a folder; give the path of the copy to write");
  fs::path o = fs::weakly_canonical(out, ec);
  for (const std::string& in : inputs) {
    std::error_code e1, e2;
    // Compares the files themselves, so a hard or symbolic link to an input is caught under
    // another name.
    bool same = fs::exists(out, e1) && fs::exists(in, e2) && fs::equivalent(out, in, e1);
    // Falls back to resolved paths, which also work for a file that does not exist yet.
    if (!same && !ec) same = fs::weakly_canonical(in, e2) == o;
    if (same)
      throw cli::EUsageError("--out " + out + " names the input " + in +
                             "; write the copy to another file");
  }
}

}  // namespace nimbrel::pack
