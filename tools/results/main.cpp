// nimbrel-results: the author's tool for results files (.qlm).
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "crypto/AuthorKeys.h"
#include "results/AnalysisOutput.h"
#include "results/ResultsReader.h"
#include "results/ResultsReport.h"
#include "results/ResultsSummary.h"
#include "results/ResultsTable.h"
#include "tools/Cli.h"
#include "util/FileTools.h"

using namespace nimbrel;

namespace {

// The seal note closes the usage text.
const char kUsageEnd[] =
    "The seal of each file is checked with the seal keys in DIR, by default the seals/ folder\n"
    "beside --key; a broken seal makes the exit status 1.\n";

struct Options {
  std::optional<std::string> key;
  std::optional<std::string> seals;
  std::optional<std::string> out;
  std::optional<std::string> csv;   // analysis only
  std::optional<std::string> json;  // analysis only
  bool xml = false;                 // show: the document itself instead of the summary
  std::vector<std::string> files;
};

// Reads the options and the plain arguments; a bad option is a usage error.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    std::optional<std::string>* value = a == "--key"     ? &o.key
                                        : a == "--out"   ? &o.out
                                        : a == "--seals" ? &o.seals
                                        : a == "--csv"   ? &o.csv
                                        : a == "--json"  ? &o.json
                                                         : nullptr;
    if (a == "--xml") {
      o.xml = true;
    } else if (value) {
      if (i + 1 >= argc) throw cli::EUsageError(a + " needs a value");
      *value = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      throw cli::EUsageError("unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  return o;
}

std::string Usage();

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
                         const std::vector<std::string>& inputs, const std::string& out,
                         const char* option = "--out") {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string problem;
  if (fs::is_directory(out, ec)) problem = " is a folder";
  std::vector<std::string> all = inputs;
  if (o.key) all.push_back(*o.key);
  for (const std::string& in : all) {
    std::error_code e1;
    if (problem.empty() && fs::exists(out, e1) && fs::exists(in, e1) && fs::equivalent(out, in, e1))
      problem = " names the input " + in;
  }
  if (problem.empty()) return false;
  std::cerr << "nimbrel-results " << command << ": " << option << " " << out << problem
            << "; give the path of a new file to write\n";
  return true;
}

// Writes the output, making its folder first when it is missing.
void WriteOut(const std::string& path, const std::string& bytes) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
  WriteFileReplacing(path, bytes);
}

// The seal keys: --seals, else the seals folder beside --key.
TSealKeys SealKeys(const Options& o) {
  TSealKeys keys;
  if (o.seals)
    keys.Folders.push_back(*o.seals);
  else if (o.key)
    keys.Folders.push_back(SealsBesideKey(*o.key));
  return keys;
}

// Show and report refuse a file whose document the table would refuse too. The seal, the
// warnings and the impossible figures go to standard error; `broken` tells a broken seal.
// PARSED, when given, gets the document as the check parsed it.
TResultsFileContent OpenChecked(const std::string& file, const std::optional<std::string>& key,
                                const TSealKeys& seals, bool& broken,
                                xml::TDocPtr* parsed = nullptr) {
  TResultsFileContent content = OpenResultsFile(file, key, true, seals);
  TResultsRow row;
  xml::TDocPtr doc;
  try {
    row = ReadResultsRow(content.Document, doc);
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  std::cerr << "nimbrel-results: " << file << ": " << content.Seal.Text << "\n";
  for (const std::string& w : content.Warnings)
    std::cerr << "nimbrel-results: warning: " << w << "\n";
  for (const std::string& f : row.ImpossibleFigures)
    std::cerr << "nimbrel-results: " << file << ": impossible figures: " << f << "\n";
  broken = content.Seal.State == TSealState::Broken;
  if (parsed) *parsed = std::move(doc);
  return content;
}

int Show(const Options& o) {
  if (o.files.size() != 1 || o.out) {
    return cli::UsageError("nimbrel-results show",
                           "give one results file; the document goes to standard output, so "
                           "there is no --out",
                           Usage());
  }
  bool broken = false;
  TResultsFileContent content = OpenChecked(o.files[0], ReadKey(o.key), SealKeys(o), broken);
  std::string doc;
  try {
    doc = o.xml ? ResultsDocumentUtf8(content.Document) : ResultsSummaryText(content.Document);
  } catch (const std::exception& e) {
    throw std::runtime_error(o.files[0] + ": " + e.what());
  }
  std::cout << doc;
  if (!doc.empty() && doc.back() != '\n') std::cout << "\n";
  if (o.xml) {
    for (const auto& [name, bytes] : content.Pictures)
      std::cerr << "picture: " << name << " (" << bytes.size() << " bytes)\n";
    for (const TResultsInterruption& i : ReadInterruptions(content.Document))
      std::cerr << "interruption: at " << i.At << ", " << i.Elapsed
                << " s of the test's time used, player down " << i.Down << " s\n";
  }
  return broken ? 1 : 0;
}

// The book and the trees it keeps, left to the end of the process: freeing a big report's
// trees node by node would cost a tenth of its time.
TReportBook* gBook = nullptr;

// One results file, or several files and folders printed as one document, an attempt after
// the other; files that fail are named and left out, as the table does.
int Report(const Options& o) {
  if (o.files.empty() || !o.out) {
    return cli::UsageError("nimbrel-results report",
                           "give results files or folders and --out REPORT.html", Usage());
  }
  const bool single = o.files.size() == 1 && !DirectoryExists(o.files[0]);
  std::vector<std::string> errors;
  std::vector<std::string> files = single ? o.files : CollectResultsFiles(o.files, errors);
  if (RefuseInputAsOutput("report", o, files, *o.out)) return cli::kExitUsage;
  const std::optional<std::string> key = ReadKey(o.key);
  const TSealKeys seals = SealKeys(o);
  gBook = new TReportBook;
  TReportBook& book = *gBook;
  size_t broken = 0;
  for (const std::string& file : files) {
    try {
      bool brokenSeal = false;
      xml::TDocPtr document;
      TResultsFileContent content = OpenChecked(file, key, seals, brokenSeal, &document);
      broken += brokenSeal;
      try {
        book.Add(content, std::move(document));
      } catch (const std::exception& e) {
        throw std::runtime_error(file + ": " + e.what());
      }
    } catch (const std::exception& e) {
      if (single) throw;
      errors.push_back(e.what());
    }
  }
  if (book.Count() > 0) {
    WriteOut(*o.out, book.Finish());
    std::cerr << "wrote " << *o.out;
    if (!single)
      std::cerr << " (" << book.Count() << (book.Count() == 1 ? " attempt)" : " attempts)");
    std::cerr << "\n";
  }
  for (const std::string& e : errors)
    std::cerr << "nimbrel-results: " << e << "\n";
  if (!errors.empty())
    std::cerr << "nimbrel-results: " << errors.size() << " of the inputs failed\n";
  if (book.Count() == 0 && errors.empty())
    std::cerr << "nimbrel-results report: no results files (.qlm) found\n";
  return errors.empty() && book.Count() > 0 && broken == 0 ? 0 : 1;
}

int Table(const Options& o) {
  if (o.files.empty()) {
    return cli::UsageError("nimbrel-results table", "give results files or folders", Usage());
  }
  std::vector<std::string> errors;
  std::vector<std::string> files = CollectResultsFiles(o.files, errors);
  if (o.out && RefuseInputAsOutput("table", o, files, *o.out)) return cli::kExitUsage;
  TTableNotes notes;
  std::string csv = BuildResultsTable(files, ReadKey(o.key), errors, SealKeys(o), &notes);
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
  for (const std::string& n : notes.Lines)
    std::cerr << "nimbrel-results: " << n << "\n";
  if (notes.BrokenSeals)
    std::cerr << "nimbrel-results: " << notes.BrokenSeals
              << " of the results files have a broken seal (marked BROKEN in the seal column)\n";
  for (const std::string& e : errors)
    std::cerr << "nimbrel-results: " << e << "\n";
  if (!errors.empty())
    std::cerr << "nimbrel-results: " << errors.size() << " of the inputs failed\n";
  if (!writeError.empty()) std::cerr << "nimbrel-results: " << writeError << "\n";
  return errors.empty() && writeError.empty() && !notes.BrokenSeals ? 0 : 1;
}

int Analysis(const Options& o) {
  if (o.files.empty()) {
    return cli::UsageError("nimbrel-results analysis", "give results files or folders", Usage());
  }
  std::vector<std::string> errors;
  std::vector<std::string> files = CollectResultsFiles(o.files, errors);
  const std::pair<const std::optional<std::string>*, const char*> outputs[] = {
      {&o.out, "--out"}, {&o.csv, "--csv"}, {&o.json, "--json"}};
  for (const auto& [out, option] : outputs)
    if (*out && RefuseInputAsOutput("analysis", o, files, **out, option)) return cli::kExitUsage;
  std::vector<std::string> notes;
  TAnalysis analysis = AnalyseResultsFiles(files, ReadKey(o.key), errors, SealKeys(o), &notes);
  for (const std::string& n : notes)
    std::cerr << "nimbrel-results: warning: " << n << "\n";
  std::cout << AnalysisSummary(analysis);
  std::string writeError;
  auto write = [&](const std::optional<std::string>& path, const std::string& bytes) {
    if (!path) return;
    try {
      WriteOut(*path, bytes);
      std::cerr << "wrote " << *path << "\n";
    } catch (const std::exception& e) {
      writeError += std::string("nimbrel-results: ") + e.what() + "\n";
    }
  };
  write(o.out, AnalysisHtml(analysis));
  write(o.csv, AnalysisCsv(analysis));
  write(o.json, AnalysisJson(analysis));
  for (const std::string& e : errors)
    std::cerr << "nimbrel-results: " << e << "\n";
  if (!errors.empty())
    std::cerr << "nimbrel-results: " << errors.size() << " of the inputs failed\n";
  std::cerr << writeError;
  return errors.empty() && writeError.empty() ? 0 : 1;
}

using TCommand = cli::TSubcommand<Options>;

// The usage shows each row's arguments, and its summary when it has one.
const TCommand kCommands[] = {
    {"show", "FILE.qlm [--key author.pem] [--seals DIR] [--xml]", "", Show},
    {"report", "FILE_OR_FOLDER... [--key author.pem] [--seals DIR] --out REPORT.html", "", Report},
    {"table", "[--key author.pem] [--seals DIR] [--out TABLE.csv] FILE_OR_FOLDER...", "", Table},
    {"analysis",
     "[--key author.pem] [--seals DIR] [--out REPORT.html]\n"
     "                           [--csv QUESTIONS.csv] [--json FILE] FILE_OR_FOLDER...",
     "", Analysis},
};

std::string Usage() {
  std::string out = "usage:\n";
  for (const TCommand& c : kCommands) {
    out += "  nimbrel-results " + std::string(c.Name) + " " + std::string(c.Usage) + "\n";
    if (!c.Summary.empty()) out += "      " + std::string(c.Summary) + "\n";
  }
  return out + "  nimbrel-results --help | --version\n" + kUsageEnd;
}

}  // namespace

// The trees of a big report take hundreds of megabytes in small nodes: a tenth of the time
// went to the kernel's page faults. The heap is reserved in one piece and backed by huge
// pages where the kernel allows them on request.
void HugeHeap() {
#if defined(__GLIBC__) && defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
  constexpr size_t kReserve = size_t(1) << 30;
  // Under a limit on memory the reserve would take the room the work needs.
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
  }
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kReserve));
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // The heap grows by the reserve at the next request it cannot meet; from the block it
  // gives out to the new break is what the program will use.
  void* grow = malloc(1 << 20);
  void* end = sbrk(0);
  const uintptr_t huge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(grow) + huge - 1) & ~(huge - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(huge - 1);
  if (grow && end != reinterpret_cast<void*>(-1) && to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  free(grow);
  // Beyond the reserve the heap grows as usual.
  mallopt(M_TOP_PAD, 128 << 10);
#endif
}

int main(int argc, char** argv) {
#ifdef M_MXFAST
  // The documents are freed as whole trees of small nodes; with fast bins glibc sweeps
  // them all again at the next large request, which costs more than the work itself.
  mallopt(M_MXFAST, 0);
#endif
  HugeHeap();
  if (argc < 2) return cli::UsageError("nimbrel-results", "", Usage());
  const std::string command = argv[1];
  if (auto code = cli::HelpOrVersion("nimbrel-results", command, Usage())) return *code;
  if (argc > 2 && cli::Find(kCommands, command))
    if (auto code = cli::CommandHelp(argv[2], Usage())) return *code;
  return cli::Guarded("nimbrel-results", Usage(), [&] {
    const Options o = ParseOptions(argc, argv);
    const TCommand* c = cli::Find(kCommands, command);
    if (o.xml && command != "show") throw cli::EUsageError("--xml belongs to show");
    if ((o.csv || o.json) && command != "analysis")
      return cli::UsageError("nimbrel-results " + command, "--csv and --json belong to analysis",
                             Usage());
    if (!c) throw cli::EUsageError("unknown command " + command);
    return c->Run(o);
  });
}
