// Reading an XTF test (parse, DTD check and model) beside `xmllint --valid --noout` on the
// same file, for generated tests of 1,000 and 10,000 questions.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/TestParser.h"
#include "resources/BuiltinResources.h"

// Times one generated test read three ways: by the parser inside this process, and by nimbrel-pack
// and xmllint as child processes. Fixture builds the test once per question count and keeps it
// both in memory and on disk, so the three read the same bytes. BM_ParseTest takes the bytes from
// memory, while RunProgram passes the file's path to a child and waits for it. Making a fixture
// falls before the timed loops, so it is not measured.
extern char** environ;

namespace {

using namespace nimbrel;
namespace fs = std::filesystem;

// A test in the shape authors write: every kind, formatted bodies, tables, answers inside
// paragraphs, sections drawing by id and by position, and messages.
std::string MakeTest(int questions) {
  static const char* kKinds[] = {"single", "check", "text", "number", "box"};
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE test SYSTEM \"XTF_v1p2.dtd\">\n<test>\n<name>Generated test</name>\n"
      "<author>Bench</author>\n<abstract>A generated test\n for timing.</abstract>\n"
      "<questions>\n";
  // Ids count from 1 and the kind is i % 5, so q1 is a "check", q4 a "box" and q5 a "single".
  for (int i = 1; i <= questions; ++i) {
    const char* kind = kKinds[i % 5];
    std::string n = std::to_string(i);
    x += std::string("<") + kind + " id=\"q" + n + "\"" + (i % 7 == 0 ? " format=\"free\"" : "") +
         ">\n  <p align=\"left\">Question " + n +
         ": what is <b>the</b> <i>answer</i> &amp; why?<br/></p>\n"
         "  <table border=\"1\"><tr><td valign=\"top\">cell <font color=\"red\">" +
         n + "</font></td></tr></table>\n";
    // Four answers per question, of which only the first has rating 1. The right attribute is
    // added for two kinds: answer 2 gets "ans\*2" in a text question and "2..9" in a number
    // question.
    for (int a = 0; a < 4; ++a) {
      std::string right;
      if (kind == std::string("text")) right = " right=\"ans\\*" + std::to_string(a) + "\"";
      if (kind == std::string("number")) right = " right=\"" + std::to_string(a) + "..9\"";
      x += "  <p><answer rating=\"" + std::to_string(a == 0 ? 1 : 0) + "\"" + right +
           ">Answer <b>" + std::to_string(a) + "</b> of " + n + "</answer></p>\n";
    }
    x += std::string("</") + kind + ">\n";
  }
  x += "</questions>\n<selector>\n";
  const int per = 50;
  // One section per 50 questions, the last one possibly shorter: 120 questions give three
  // sections, the third covering 101 to 120.
  for (int s = 0; s * per < questions; ++s) {
    std::string ids;
    // Odd questions are named by id and even ones by bare position, so the first list begins "q1 2
    // q3 4". Both forms of reference get exercised in one idref.
    for (int i = s * per + 1; i <= std::min(questions, (s + 1) * per); ++i)
      ids.append(i % 2 ? "q" : "").append(std::to_string(i)).append(" ");
    x += "<section id=\"s" + std::to_string(s + 1) + "\"><name>Section " + std::to_string(s + 1) +
         "</name><allout idref=\"" + ids + "\" count=\"10\"/><goodout idref=\"1 2\"/></section>\n";
  }
  x += "</selector>\n<messages>\n";
  // Integer division: 1,000 questions give 100 question messages and as many section messages, and
  // fewer than 10 questions give none.
  for (int m = 1; m <= questions / 10; ++m)
    x += "<questmsg idref=\"q" + std::to_string(m) + "\" idrating=\"good bad\"><p>Message <b>" +
         std::to_string(m) + "</b></p></questmsg>\n<sectmsg idref=\"all\">Section done</sectmsg>\n";
  x += "</messages>\n</test>\n";
  return x;
}

struct TFixture {
  // The bytes go to the in-process parser and the path to the child programs; both hold the same
  // test.
  std::string bytes;
  std::string path;
};

// The generated test, also written to a folder beside its DTD for xmllint.
const TFixture& Fixture(int questions) {
  // Callers keep references into this map. Adding another size leaves them valid, because std::map
  // does not move its elements.
  static std::map<int, TFixture> cache;
  auto it = cache.find(questions);
  if (it != cache.end()) return it->second;
  struct TFolder {
    TFolder() {
      // mkdtemp replaces the six X characters in place, so it needs a writable string that ends
      // with them.
      std::string t = (fs::temp_directory_path() / "nimbrel-parser-bench-XXXXXX").string();
      path = mkdtemp(t.data());
      std::ofstream(path / "XTF_v1p2.dtd", std::ios::binary) << resources::Get("XTF_V1P2");
    }
    // The folder is a static object, so this runs at normal program exit, after the benchmarks
    // have finished with the files.
    ~TFolder() { fs::remove_all(path); }
    fs::path path;
  };
  static const TFolder folder;
  const fs::path& dir = folder.path;
  TFixture f;
  f.bytes = MakeTest(questions);
  f.path = (dir / ("test" + std::to_string(questions) + ".xml")).string();
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child process opens it.
  std::ofstream(f.path, std::ios::binary) << f.bytes;
  return cache.emplace(questions, std::move(f)).first->second;
}

void BM_ParseTest(benchmark::State& state) {
  const TFixture& f = Fixture(static_cast<int>(state.range(0)));
  TTestParserObj parser;
  for (auto _ : state) {
    TTestDoc test;
    {
      // The resolver is built on the parser before the parse and leaves scope straight after it,
      // so its setup and teardown are part of the measured time. The parser itself is reused
      // between iterations.
      TDtdResolver resolver(parser);
      parser.ParseTest(f.bytes, test);
    }
    benchmark::DoNotOptimize(test.Questions.Count());
    state.PauseTiming();
    test.Clear();  // freeing the model is not part of reading it
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

// Runs a program on the generated test once per iteration, as a fresh process.
void RunProgram(benchmark::State& state, const std::string& program,
                std::vector<std::string> args) {
  const TFixture& f = Fixture(static_cast<int>(state.range(0)));
  // args is a by-value copy, so the program name can go in front as argv[0] and the file path at
  // the end.
  args.insert(args.begin(), program);
  args.push_back(f.path);
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must not change from here until the last
  // spawn. The null pointer added after the loop ends the list, as the spawn call requires.
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Sends the child's standard output to /dev/null; its standard error is left as it is, so
  // diagnostics still show.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError((program + " not found").c_str());
      break;
    }
    int status = 0;
    // Waiting puts the child's whole run, start-up included, inside the iteration and reaps the
    // process.
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as a failure just like a nonzero exit code, so a broken
    // run is not reported as a time.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError((program + " refused the generated test").c_str());
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

// The reference: libxml2's own validating reader, as a fresh process.
void BM_XmllintValid(benchmark::State& state) {
  RunProgram(state, "xmllint", {"--valid", "--noout"});
}

// The same reading as BM_ParseTest, as the player does it: once, in a fresh process.
void BM_PackCheck(benchmark::State& state) {
  // Finds the tool relative to this executable through Linux's /proc: for build/bench/parser_bench
  // the path becomes build/tools/pack/nimbrel-pack.
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "pack" /
                 "nimbrel-pack";
  RunProgram(state, exe.string(), {"check"});
}

// Real time is used because a child's work does not show in this process's own CPU time; the
// in-process case uses it too, so the three compare.
BENCHMARK(BM_ParseTest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackCheck)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintValid)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
