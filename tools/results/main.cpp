// nimbrel-results: the author's tool for results files (.qlm).
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/FileTools.h"
#include "app/ResultsReader.h"
#include "app/ResultsReport.h"
#include "app/ResultsTable.h"
#include "crypto/AuthorKeys.h"
#include "tools/Version.h"

using namespace nimbrel;

namespace {

const char kUsage[] =
    "usage:\n"
    "  nimbrel-results show FILE.qlm [--key author.pem]\n"
    "  nimbrel-results report FILE.qlm [--key author.pem] --out REPORT.html\n"
    "  nimbrel-results table [--key author.pem] [--out TABLE.csv] FILE_OR_FOLDER...\n"
    "  nimbrel-results --help | --version\n";

struct Options {
  std::optional<std::string> key;
  std::optional<std::string> out;
  std::vector<std::string> files;
};

// Reads --key and --out and the plain arguments; false (with a message) on a bad option.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--key" || a == "--out") {
      if (i + 1 >= argc) {
        std::cerr << "nimbrel-results: " << a << " needs a value\n" << kUsage;
        return false;
      }
      (a == "--key" ? o.key : o.out) = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << "nimbrel-results: unknown option " << a << "\n" << kUsage;
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  return true;
}

// The --key file, checked once, so that a wrong file is named as such and not blamed on
// every encrypted results file.
std::optional<std::string> ReadKey(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string what = "; give the author.pem that nimbrel-pack keygen wrote";
  std::string pem;
  if (!ReadWholeFile(*path, pem))
    throw std::runtime_error(*path + ": the key file cannot be read" + what);
  try {
    TRsaKey::FromPrivateKeyPem(pem);
  } catch (const std::exception& e) {
    throw std::runtime_error(*path + ": not a private key (" + e.what() + ")" + what);
  }
  return pem;
}

// A wrong --out is a usage error: it must not name a folder or one of the inputs (the
// results files and the key), which the write would replace.
bool RefuseInputAsOutput(const std::string& command, const Options& o,
                         const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string problem;
  if (fs::is_directory(*o.out, ec)) problem = " is a folder";
  std::vector<std::string> all = inputs;
  if (o.key) all.push_back(*o.key);
  for (const std::string& in : all) {
    std::error_code e1;
    if (problem.empty() && fs::exists(*o.out, e1) && fs::exists(in, e1) &&
        fs::equivalent(*o.out, in, e1))
      problem = " names the input " + in;
  }
  if (problem.empty()) return false;
  std::cerr << "nimbrel-results " << command << ": --out " << *o.out << problem
            << "; give the path of a new file to write\n";
  return true;
}

// Writes the output, making its folder first when it is missing.
void WriteOut(const std::string& path, const std::string& bytes) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
  WriteFileReplacing(path, bytes);
}

// Show and report refuse a file whose document the table would refuse too.
TResultsFileContent OpenChecked(const Options& o) {
  const std::string& file = o.files[0];
  TResultsFileContent content = OpenResultsFile(file, ReadKey(o.key));
  try {
    ReadResultsRow(content.Document);
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  return content;
}

int Show(const Options& o) {
  if (o.files.size() != 1 || o.out) {
    std::cerr << "nimbrel-results show: give one results file; the document goes to standard "
                 "output, so there is no --out\n"
              << kUsage;
    return 2;
  }
  TResultsFileContent content = OpenChecked(o);
  std::string doc;
  try {
    doc = ResultsDocumentUtf8(content.Document);
  } catch (const std::exception& e) {
    throw std::runtime_error(o.files[0] + ": " + e.what());
  }
  std::cout << doc;
  if (!doc.empty() && doc.back() != '\n') std::cout << "\n";
  for (const auto& [name, bytes] : content.Pictures)
    std::cerr << "picture: " << name << " (" << bytes.size() << " bytes)\n";
  for (const TResultsInterruption& i : ReadInterruptions(content.Document))
    std::cerr << "interruption: at " << i.At << ", " << i.Elapsed << " s of the test's time used, "
              << "player down " << i.Down << " s\n";
  return 0;
}

int Report(const Options& o) {
  if (o.files.size() != 1 || !o.out) {
    std::cerr << "nimbrel-results report: give one results file and --out REPORT.html\n" << kUsage;
    return 2;
  }
  if (RefuseInputAsOutput("report", o, o.files)) return 2;
  TResultsFileContent content = OpenChecked(o);
  std::string html;
  try {
    html = BuildStandaloneReport(content);
  } catch (const std::exception& e) {
    throw std::runtime_error(o.files[0] + ": " + e.what());
  }
  WriteOut(*o.out, html);
  std::cerr << "wrote " << *o.out << "\n";
  return 0;
}

int Table(const Options& o) {
  if (o.files.empty()) {
    std::cerr << "nimbrel-results table: give results files or folders\n" << kUsage;
    return 2;
  }
  std::vector<std::string> errors;
  std::vector<std::string> files = CollectResultsFiles(o.files, errors);
  if (o.out && RefuseInputAsOutput("table", o, files)) return 2;
  std::string csv = BuildResultsTable(files, ReadKey(o.key), errors);
  // The failed files are listed even when the table cannot be written.
  std::string writeError;
  try {
    if (o.out)
      WriteOut(*o.out, csv);
    else
      std::cout << csv;
  } catch (const std::exception& e) {
    writeError = e.what();
  }
  for (const std::string& e : errors)
    std::cerr << "nimbrel-results: " << e << "\n";
  if (!errors.empty())
    std::cerr << "nimbrel-results: " << errors.size() << " of the inputs failed\n";
  if (!writeError.empty()) std::cerr << "nimbrel-results: " << writeError << "\n";
  return errors.empty() && writeError.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "nimbrel-results " << kVersion << "\n";
    return 0;
  }
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  try {
    if (command == "show") return Show(o);
    if (command == "report") return Report(o);
    if (command == "table") return Table(o);
  } catch (const std::bad_alloc&) {
    std::cerr << "nimbrel-results: " << kOutOfMemory << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "nimbrel-results: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "nimbrel-results: unknown command " << command << "\n" << kUsage;
  return 2;
}
