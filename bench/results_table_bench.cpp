// The author's table over many plain results files: the time per file should not grow
// with the number of files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "package/StreamZip.h"
#include "results/ResultsTable.h"
#include "util/FileTools.h"

namespace fs = std::filesystem;
using namespace nimbrel;

namespace {

// Measures building the results table, and collecting the file list, over folders of 1,000 and
// 10,000 small archives. Document gives the text of one file, with names taken from its number and
// a current rating that cycles from 0 to 40. Files packs these into a folder once per count and
// returns the same path list to both benchmarks, so neither times the generation. The folders stay
// until the program ends, when a static object deletes them.
std::string Document(int i) {
  std::string n = std::to_string(i);
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test-results>\r\n"
         "<test-stop-reason>\r\ntest-end\r\n</test-stop-reason>\r\n<user><first-name>Имя" +
         n + "</first-name><last-name>Фамилия" + n +
         "</last-name><patronymic-name/><additional-info/></user><test>Тест</test><summary>\r\n"
         "<begin>\r\n<date>\r\n<day>\r\n03\r\n</day>\r\n<month>\r\n02\r\n</month>\r\n<year>\r\n2024"
         "\r\n</year>\r\n</date>\r\n<time>\r\n<hour>\r\n09\r\n</hour>\r\n<min>\r\n05\r\n</min>\r\n"
         "<sec>\r\n07\r\n</sec>\r\n</time>\r\n</begin>\r\n<sections>\r\n<count>\r\n1\r\n</count>"
         "\r\n<answered>\r\n1\r\n</answered>\r\n</sections>\r\n<questions>\r\n<count>\r\n20\r\n"
         "</count>\r\n<answered>\r\n20\r\n</answered>\r\n</questions>\r\n<test-time>\r\n<pass>\r\n"
         "<hour>\r\n00\r\n</hour>\r\n<min>\r\n12\r\n</min>\r\n<sec>\r\n30\r\n</sec>\r\n</pass>\r\n"
         "</test-time>\r\n<rating>\r\n<max>\r\n40\r\n</max>\r\n<current>\r\n" +
         std::to_string(i % 41) +
         "\r\n</current>\r\n<in-percent>\r\n50\r\n</in-percent>\r\n"
         "</rating>\r\n</summary>\r\n</test-results>";
}

// Generated folders, removed when the program ends.
struct Folders {
  std::vector<fs::path> dirs;
  ~Folders() {
    for (const auto& d : dirs)
      fs::remove_all(d);
  }
};

// Folders of generated files, made once per count.
const std::vector<std::string>& Files(int count) {
  // Static so that its destructor runs at normal program exit; until then the paths handed out
  // stay usable.
  static Folders folders;
  static std::map<int, std::vector<std::string>> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  // The process id keeps two runs at the same time apart, and the count separates the two sizes
  // within one run.
  fs::path dir = fs::temp_directory_path() /
                 ("nimbrel-table-bench-" + std::to_string(getpid()) + "-" + std::to_string(count));
  fs::create_directories(dir);
  folders.dirs.push_back(dir);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    std::string zip, doc = Document(i);
    TStreamZip z;
    z.OpenArchive(zip);
    z.AddStream("content.xml", &doc);
    z.CloseArchive();
    // The numbers are not padded, so by name r10.qlm comes before r2.qlm; the list returned is in
    // number order.
    std::string path = (dir / std::string("r").append(std::to_string(i)).append(".qlm")).string();
    WriteFileReplacing(path, zip);
    files.push_back(path);
  }
  // Returns a reference to the copy stored in the map, not to the local vector; it stays valid
  // when another count is added.
  return made[count] = files;
}

void BM_ResultsTable(benchmark::State& state) {
  const auto& files = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Fresh for each iteration, so an error reported here belongs to this pass; its first message
    // becomes the benchmark's failure text.
    std::vector<std::string> errors;
    std::string csv = BuildResultsTable(files, std::nullopt, errors);
    benchmark::DoNotOptimize(csv);
    if (!errors.empty()) state.SkipWithError(errors.front().c_str());
  }
  // Items are files, so the reported rate is files per second. A rate that stays level from 1,000
  // to 10,000 means the time per file does not grow.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResultsTable)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Finding the files of a folder given once and each file given again.
void BM_CollectResultsFiles(benchmark::State& state) {
  const auto& files = Files(static_cast<int>(state.range(0)));
  // A copy, because the list from Files is shared and const, and the folder has to be added to it.
  std::vector<std::string> paths = files;
  // The folder goes in front of its own files, so each file can be reached twice: for 1,000 files
  // there are 1,001 paths.
  paths.insert(paths.begin(), fs::path(files.front()).parent_path().string());
  for (auto _ : state) {
    std::vector<std::string> errors;
    std::vector<std::string> found = CollectResultsFiles(paths, errors);
    // Duplicates must collapse to one entry each: 1,000 files are expected back, not 2,000. This
    // relies on the folder holding nothing but the generated files.
    if (found.size() != files.size()) state.SkipWithError("wrong number of files");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollectResultsFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
