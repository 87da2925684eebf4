// The run journal: records that survive a crash, resuming an interrupted attempt, saving one
// that is left, the clock that counts whatever happens to the process, and saves that never
// collide or vanish.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <regex>
#include <set>

#include "PlayerFixture.h"
#include "app/CopyLock.h"
#include "app/RunJournal.h"
#include "app/internal/JournalSync.h"
#include "crypto/RecordSeal.h"
#include "util/FileTools.h"
#include "util/Random.h"
#include "util/ScopeGuard.h"

namespace nimbrel::testing {
namespace {

constexpr const char* kResume = "Продолжить прерванное тестирование";

// The fixture's test with its questions drawn and its answers shown in random order.
std::string RandomTestXml() {
  std::string xml = kTestXml;
  for (size_t at; (at = xml.find("random=\"n\"")) != std::string::npos;)
    xml.replace(at, 10, "random=\"y\"");
  xml.replace(xml.find("idref=\"1 2 3 4 5\""), 17, "idref=\"1 2 3 4 5\" count=\"4\"");
  return xml;
}

// While it lives, the disk refuses to make the journal's records durable.
struct TRefusingDisk {
  TJournalSync Saved = JournalSync();
  TRefusingDisk() {
    JournalSync() = [](int) {
      errno = EIO;
      return -1;
    };
  }
  ~TRefusingDisk() { JournalSync() = Saved; }
};

// While it lives, no file of the process grows beyond SIZE bytes: a write past it fails
// (EFBIG), as on a full disk.
struct TFileSizeLimit {
  rlimit Saved{};
  void (*SavedSignal)(int) = nullptr;
  explicit TFileSizeLimit(off_t size) {
    getrlimit(RLIMIT_FSIZE, &Saved);
    SavedSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Saved;
    limit.rlim_cur = static_cast<rlim_t>(size);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, SavedSignal);
  }
};

class JournalTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    SetRandomSource(nullptr);
  }
  // Answers the question the page shows, all of them right.
  void AnswerCurrent() {
    static const std::map<int, TFieldList> right = {
        {0, {"ANSW/0=0"}},   {1, {"ANSW/1=0", "ANSW/1=1"}},     {2, {"ANSW/2/0=abc"}},
        {3, {"ANSW/3/0=5"}}, {4, {"ANSW/4/0=A", "ANSW/4/1=B"}},
    };
    const std::string& html = Host.Html();
    size_t at = html.find("name=\"ANSW/");
    ASSERT_NE(at, std::string::npos) << html;
    TFieldList fields = right.at(std::stoi(html.substr(at + 11)));
    fields.push_back("CMD/NEXT=1");
    Answer(fields);
  }
  bool OnRunPage() { return Host.Html().find("/testinput") != std::string::npos; }
  void FinishRun() {
    for (int i = 0; i < 10 && OnRunPage(); ++i) {
      Host.Tick(6);  // a heartbeat between the answers
      AnswerCurrent();
    }
  }
  // The player goes away as after a kill: nothing of it runs any more.
  void Crash() {
    Player.reset();
    Host = THarnessHost();
    Host.OnScriptFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    Host.BeforeTick = [this] { ClockMs += 1000; };
  }
  std::vector<std::string> Journals() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(Env.LocalDir()))
      if (e.path().extension() == ".journal") out.push_back(e.path().string());
    return out;
  }
  std::string Results(const std::string& folder) {
    std::vector<std::string> files = ResultsFiles(folder);
    EXPECT_EQ(files.size(), 1u) << folder;
    return files.empty() ? "" : ResultsDocument(folder + "/" + files[0]);
  }
  static std::string ResultsDocument(const std::string& path) {
    for (auto& [name, bytes] : ZipMembers(TTempEnv::Read(path)))
      if (name == "content.xml") return bytes;
    return "";
  }
  // The document without what an interruption may change: the times and the interruptions.
  static std::string Comparable(std::string doc) {
    doc = std::regex_replace(doc, std::regex("<test-time>[^]*?</test-time>"), "");
    return std::regex_replace(doc, std::regex("<interruptions>[^]*?</interruptions>\r\n"), "");
  }
};

TEST(JournalRecord, EncodesEveryByteAndRefusesWhatItDidNotMake) {
  TJournalRecord r{"answer", 17, 1767000000, {"3", "0", "a\tb\nc\\d\r", "", "ю"}};
  std::optional<TJournalRecord> back = TJournalRecord::Decode(r.Encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Kind, r.Kind);
  EXPECT_EQ(back->Elapsed, 17);
  EXPECT_EQ(back->Wall, 1767000000);
  EXPECT_EQ(back->Fields, r.Fields);
  for (const char* bad :
       {"", "answer", "answer\t1", "answer\tx\t0", "answer\t-1\t0", "answer\t1\t0\t\\q", "\t1\t0"})
    EXPECT_FALSE(TJournalRecord::Decode(bad)) << bad;
}

TEST(RunJournal, KeepsItsRecordsSealedAndCutsATornTail) {
  TTempEnv env;
  TRsaKey key = TRsaKey::Generate(), other = TRsaKey::Generate();
  auto seal = [](const TRsaKey& k) { return TRecordSeal(*k.Key(), "test"); };
  const std::string path = env.Root + "/run.journal";
  {
    TRunJournal j(path, "id", seal(key));
    j.Create();
    j.Append({"begin", 0, 1, {"secret answer"}});
    j.Append({"time", 5, 6, {}});
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes = TTempEnv::Read(path);
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  // A crash in the middle of the third record.
  TTempEnv::Write(path, bytes + bytes.substr(8, 20));
  {
    TRunJournal j(path, "id", seal(key));
    auto records = j.Load();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].Fields[0], "secret answer");
    EXPECT_EQ(TTempEnv::Read(path), bytes);  // the torn tail is gone
    j.Append({"skip", 7, 8, {}});
  }
  TRunJournal again(path, "id", seal(key));
  EXPECT_EQ(again.Load()->size(), 3u);
  // Another copy's key, or the journal of another test, reads nothing.
  const std::string three = TTempEnv::Read(path);
  EXPECT_FALSE(TRunJournal(path, "id", seal(other)).Load());
  EXPECT_FALSE(TRunJournal(path, "other", seal(key)).Load());
  EXPECT_EQ(TTempEnv::Read(path), three);  // and is left as it was
  // A record moved to another place no longer opens.
  std::string swapped = TTempEnv::Read(path);
  TTempEnv::Write(path, bytes.substr(0, 8) + swapped.substr(8 + 4 + (bytes.size() - 8) / 2));
  EXPECT_FALSE(TRunJournal(path, "id", seal(key)).Load());
}

// Appended in one call or in two halves, a record the disk does not write or make durable is cut
// off again, fails with the system's message and leaves the journal as it was; the next goes on.
TEST(RunJournal, ARecordTheDiskRefusesLeavesTheJournalAsItWas) {
  TTempEnv env;
  TRsaKey key = TRsaKey::Generate();
  const std::string path = env.Root + "/run.journal";
  using TAppend = void (*)(TRunJournal&, const TJournalRecord&);
  const std::pair<const char*, TAppend> ways[] = {
      {"in one call", [](TRunJournal& j, const TJournalRecord& r) { j.Append(r); }},
      {"in two halves",
       [](TRunJournal& j, const TJournalRecord& r) {
         j.BeginAppend(r);
         j.EndAppend();
       }},
  };
  // What the disk refuses: the sync, or the write itself.
  const std::pair<const char*, int> refusals[] = {{"the sync", EIO}, {"the write", EFBIG}};
  for (const auto& way : ways)
    for (const auto& [refused, err] : refusals) {
      // Not a structured binding: the lambda below captures it, which clang refuses.
      const auto& append = way.second;
      SCOPED_TRACE(std::string(way.first) + ", refusing " + refused);
      TRunJournal j(path, "id", TRecordSeal(*key.Key(), "test"));
      j.Create();
      append(j, {"begin", 0, 1, {"a"}});
      const std::string before = TTempEnv::Read(path);
      {
        std::optional<TRefusingDisk> refusingSync;
        std::optional<TFileSizeLimit> full;
        if (err == EIO)
          refusingSync.emplace();
        else
          full.emplace(static_cast<off_t>(before.size()));
        EXPECT_THAT(
            [&] {
              append(j, {"answer", 2, 3, {"0", "", "b"}});
            },
            ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr(std::strerror(err))));
      }
      EXPECT_EQ(TTempEnv::Read(path), before);
      EXPECT_EQ(j.Count(), 1u);
      ASSERT_EQ(j.Records().size(), 1u);
      EXPECT_EQ(j.Records()[0].Kind, "begin");
      append(j, {"skip", 4, 5, {}});
      std::vector<TJournalRecord> held = j.Records();
      auto loaded = TRunJournal(path, "id", TRecordSeal(*key.Key(), "test")).Load();
      ASSERT_TRUE(loaded);
      ASSERT_EQ(loaded->size(), 2u);
      ASSERT_EQ(held.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*loaded)[i].Encode(), held[i].Encode());
      }
      EXPECT_EQ(held[1].Kind, "skip");
    }
}

TEST_F(JournalTest, AnInterruptedAttemptResumesWhereItStoodWithTheSameDraws) {
  const std::string folder = Env.Root + "/results";
  std::filesystem::create_directories(folder);
  Launch(Saved(folder).Time(10), RandomTestXml());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.Tick(3);
  AnswerCurrent();
  Host.Tick(4);  // a heartbeat at 5 s
  AnswerCurrent();
  Host.Tick(3);
  const std::string before = PageXml();
  ASSERT_EQ(Journals().size(), 1u);
  Crash();

  // The next start offers the attempt before the registration.
  LaunchWithResources();
  ASSERT_NE(Host.Html().find(kResume), std::string::npos) << Host.Html();
  EXPECT_NE(Host.Html().find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_NE(Host.Html().find("S F P"), std::string::npos);
  Host.Tick(20);  // the offer does not run the clock
  Host.Click(Cmd("resume"));
  ASSERT_TRUE(OnRunPage());
  EXPECT_EQ(Frm().TestDoc.Elapsed, 7);  // as of the last record, the second answer
  EXPECT_EQ(Frm().TestDoc.TimeLeft, 600 - 7);
  // The same page: the same question, its answers in the same order.
  auto question = [](const std::string& page) {
    return page.substr(page.find("<question-out"), page.find("</question-out>"));
  };
  EXPECT_EQ(question(PageXml()), question(before));
  FinishRun();
  ASSERT_TRUE(IsStopPage());
  EXPECT_TRUE(Journals().empty());
  std::string doc = Results(folder);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      doc, m,
      std::regex("</section-out>\r\n<interruptions>\r\n<interruption at=\"\\d{4}-\\d\\d-\\d\\dT"
                 "\\d\\d:\\d\\d:\\d\\d\" elapsed=\"7\" down=\"\\d+\"/>\r\n</interruptions>\r\n"
                 "</test-results>")))
      << doc;
}

TEST_F(JournalTest, StartingAnewSavesTheInterruptedAttemptFirst) {
  const std::string folder = Env.Root + "/results";
  std::filesystem::create_directories(folder);
  Launch(Saved(folder));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerCurrent();
  AnswerCurrent();
  Crash();
  LaunchWithResources();
  ASSERT_NE(Host.Html().find(kResume), std::string::npos);
  Host.Click(Cmd("startanew"));
  EXPECT_EQ(Root(), "register");
  std::string doc = Results(folder);
  EXPECT_NE(doc.find("<test-stop-reason>\r\ntest-end\r\n"), std::string::npos);
  EXPECT_NE(doc.find("<questions>\r\n<count>\r\n5\r\n</count>\r\n<answered>\r\n2\r\n"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<interruption "), std::string::npos);
  EXPECT_TRUE(Journals().empty());
}

TEST_F(JournalTest, AStoppedAttemptWhoseResultsWereNeverWrittenIsSavedAtTheNextStart) {
  // No folder: killed on the stop page or in the save dialog.
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  FinishRun();
  ASSERT_TRUE(IsStopPage());
  Crash();
  LaunchWithResources();
  EXPECT_EQ(Root(), "register");
  ASSERT_EQ(Host.Messages.size(), 1u);
  EXPECT_NE(Host.Messages[0].find(Settings().LocalDir + "(23.12.2008)_S F P_Algebra.qlm"),
            std::string::npos)
      << Host.Messages[0];
  EXPECT_NE(Results(Settings().LocalDir).find("<in-percent>\r\n100\r\n"), std::string::npos);
  EXPECT_TRUE(Journals().empty());
}

TEST_F(JournalTest, ALocalFolderRemovedDuringTheRunIsMadeAgainForTheResults) {
  Launch(Saved(Env.Root + "/absent"));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  std::filesystem::remove_all(Settings().LocalDir);
  FinishRun();
  ASSERT_TRUE(IsStopPage());
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
  ASSERT_FALSE(Host.Messages.empty());
  EXPECT_NE(
      Host.Messages.back().find("Результаты сохранены в локальную папку: " + Settings().LocalDir),
      std::string::npos)
      << Host.Messages.back();
  EXPECT_NE(Results(Settings().LocalDir).find("<in-percent>\r\n100\r\n"), std::string::npos);
  EXPECT_EQ(Frm().ExitCode(), 0);
}

TEST_F(JournalTest, AnAttemptWhoseTimeRanOutWhileThePlayerWasDownIsATimeOut) {
  const std::string folder = Env.Root + "/results";
  std::filesystem::create_directories(folder);
  Launch(Saved(folder).Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  Host.Tick(10);
  AnswerCurrent();
  Crash();
  setenv("TZ", "UTC", 1);
  tzset();
  // Two minutes later the test taker comes back and starts anew.
  SetClockForTests([] { return EncodeDateTime({2008, 12, 23, 10, 2, 0}); });
  LaunchWithResources();
  ASSERT_NE(Host.Html().find(kResume), std::string::npos);
  EXPECT_EQ(Frm().TestDoc.TimeLeft, 50);  // continuing would still have its time
  Host.Click(Cmd("startanew"));
  std::string doc = Results(folder);
  EXPECT_NE(doc.find("<test-stop-reason>\r\ntime-out\r\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<pass>\r\n<hour>\r\n00\r\n</hour>\r\n<min>\r\n01\r\n</min>\r\n<sec>\r\n00"),
            std::string::npos);
  EXPECT_NE(doc.find("<interruption at=\"2008-12-23T10:00:00\" elapsed=\"10\" down=\"120\"/>"),
            std::string::npos)
      << doc;
}

TEST_F(JournalTest, TheClockCountsWhatTheTicksMissAndTheLimitHoldsOnEveryRequest) {
  Launch(Saved(Env.Root).Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  ClockMs += 3500;  // no tick for three and a half seconds
  Host.Tick();
  EXPECT_EQ(Frm().TestDoc.Elapsed, 4);
  // Suspended past the limit: the first request after it finds the time out, and the answer
  // it carried does not count.
  ClockMs += 75000;
  Answer({"ANSW/0=0", "CMD/NEXT=1"});
  ASSERT_TRUE(IsStopPage());
  EXPECT_NE(PageXml().find("<time-out/>"), std::string::npos);
  EXPECT_EQ(Frm().TestDoc.Elapsed, 60);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 0);
  EXPECT_EQ(ResultsFiles(Env.Root).size(), 1u);
}

TEST_F(JournalTest, ATickAfterASuspensionShowsTheTimeOutAtOnce) {
  Launch(Saved(Env.Root).Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  ClockMs += 75000;
  Host.Tick();
  ASSERT_TRUE(IsStopPage());
  EXPECT_EQ(Frm().TestDoc.Elapsed, 60);
  EXPECT_EQ(Frm().TestDoc.TimeLeft, 0);
}

// An answer the disk does not make durable is refused: the page stays, the run is as it was
// before the answer (its draws too), and the run goes on to the results of a run that never
// met the refusal.
TEST_F(JournalTest, AnAnswerTheDiskRefusesLeavesTheRunAsItWas) {
  auto play = [this](const std::string& folder, bool refuse) {
    std::filesystem::create_directories(folder);
    SetRandomSource(std::make_unique<TSeededRandom>(11));
    Launch(Saved(folder), RandomTestXml());
    Register("S", "F");
    Host.Click(Cmd("runtest"));
    AnswerCurrent();
    if (refuse) {
      const std::string page = Host.Html(), state = Frm().TestDoc.Output.Text();
      const std::string journal = TTempEnv::Read(Journals().at(0));
      const size_t errors = Host.Errors.size();
      {
        TRefusingDisk refusing;
        AnswerCurrent();
      }
      EXPECT_EQ(Host.Errors.size(), errors + 1);
      EXPECT_THAT(Host.Errors.back(), ::testing::StartsWith("Ответ не принят: "));
      EXPECT_THAT(Host.Errors.back(), ::testing::HasSubstr(std::strerror(EIO)));
      EXPECT_EQ(Host.Html(), page);
      EXPECT_EQ(Frm().TestDoc.Output.Text(), state);
      EXPECT_EQ(Frm().TestDoc.AnswerBuffer.Count(), 0);
      EXPECT_EQ(TTempEnv::Read(Journals().at(0)), journal);
    }
    FinishRun();
    EXPECT_TRUE(IsStopPage());
    EXPECT_TRUE(Journals().empty());
    const std::string doc = Comparable(Results(folder));
    Crash();
    return doc;
  };
  const std::string refused = play(Env.Root + "/refused", true);
  EXPECT_FALSE(refused.empty());
  EXPECT_EQ(refused, play(Env.Root + "/whole", false));
}

// The next page reaches the host only once the answer's record is durable.
TEST_F(JournalTest, TheNextPageIsShownOnceTheAnswerIsDurable) {
  static THarnessHost* host;
  static std::vector<std::string> shownWhileSyncing;
  host = &Host;
  shownWhileSyncing.clear();
  Launch(Saved());
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  const std::string before = Host.Html();
  {
    const TJournalSync saved = JournalSync();
    TScopeGuard restore([&] { JournalSync() = saved; });
    JournalSync() = [](int fd) {
      shownWhileSyncing.push_back(host->Html());
      return fdatasync(fd);
    };
    AnswerCurrent();
  }
  ASSERT_EQ(shownWhileSyncing.size(), 1u);
  EXPECT_EQ(shownWhileSyncing[0], before);
  EXPECT_NE(Host.Html(), before);
}

// Killed after every journal record in turn, during the save, and between the written
// results file and its name: each time the next start continues, and the results equal
// those of the run that was never interrupted.
TEST_F(JournalTest, NoKillPointLosesAnAnswer) {
  auto play = [this](const std::string& folder, const char* killAt) {
    std::filesystem::create_directories(folder);
    Resources["DVCF"] =
        MakePackage(RandomTestXml(),
                    SettingsXml(Saved(folder), Base64Encode(TKeys::Get().Author.PublicKeyBlob())));
    Resources["DVCK"] = TKeys::Get().Copy.ProtectedPrivateKeyBlob();
    pid_t pid = fork();
    if (pid == 0) {
      if (killAt) setenv("NIMBREL_KILL_AT", killAt, 1);
      LaunchWithResources();
      Register("S", "F");
      Host.Click(Cmd("runtest"));
      FinishRun();
      Host.RequestClose();
      _exit(IsStopPage() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  auto cleanLocal = [this] {
    for (const std::string& j : Journals())
      std::filesystem::remove(j);
  };
  SetRandomSource(std::make_unique<TSeededRandom>(11));
  ASSERT_FALSE(play(Env.Root + "/whole", nullptr));
  const std::string whole = Comparable(Results(Env.Root + "/whole"));
  ASSERT_FALSE(whole.empty());
  std::vector<std::string> points = {"save-written", "save-named"};
  for (int n = 1; n <= 16; ++n)
    points.push_back("record-" + std::to_string(n));
  int kills = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    SetRandomSource(std::make_unique<TSeededRandom>(11));
    const std::string folder = Env.Root + "/" + point;
    if (!play(folder, point.c_str())) continue;  // the run had fewer records
    ++kills;
    Host = THarnessHost();
    Host.BeforeTick = [this] { ClockMs += 1000; };
    LaunchWithResources();
    if (Host.Html().find(kResume) != std::string::npos) {
      Host.Click(Cmd("resume"));
      FinishRun();
    } else if (ResultsFiles(folder).empty() && Root() == "register") {
      // Killed before the run began: nothing was accepted yet.
      Register("S", "F");
      Host.Click(Cmd("runtest"));
      FinishRun();
    }
    EXPECT_TRUE(Journals().empty());
    EXPECT_EQ(Comparable(Results(folder)), whole);
    Player.reset();
    cleanLocal();
  }
  // begin, four answers and their heartbeats, saving, saved; and the two save points
  EXPECT_EQ(kills, 13);
}

TEST(CopyLock, OnePlayerHoldsItAndTellsASecondStartWhereItRuns) {
  TTempEnv env;
  TRsaKey key = TRsaKey::Generate();
  const std::string dir = env.Root + "/";
  auto lock = [&] { return std::make_unique<TCopyLock>(dir, "id", TRecordSeal(*key.Key(), "a")); };
  auto first = lock();
  ASSERT_TRUE(first->Owner());
  first->Publish("http://127.0.0.1:1234/?token=secret");
  EXPECT_EQ(TTempEnv::Read(dir + "run-id.lock").find("secret"), std::string::npos);
  auto second = lock();
  EXPECT_FALSE(second->Owner());
  EXPECT_EQ(second->RunningAddress(), "http://127.0.0.1:1234/?token=secret");
  // A player that ends, however it ends, leaves no lock behind.
  first.reset();
  second.reset();
  EXPECT_TRUE(lock()->Owner());
}

TEST(CreateNumberedFile, PlayersSavingTheSameNameAtOnceLoseNothing) {
  TTempEnv env;
  const std::string stem = env.Root + "/(23.12.2008)_S F_Algebra";
  constexpr int kPlayers = 6, kSaves = 6;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> players;
  for (int p = 0; p < kPlayers; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(2);
      for (int s = 0; s < kSaves; ++s)
        CreateNumberedFile(stem, ".qlm",
                           "player " + std::to_string(p) + " save " + std::to_string(s));
      _exit(0);
    }
    players.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // all start at once
  for (pid_t pid : players) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> contents;
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(env.Root)) {
    if (e.path().extension() != ".qlm") continue;
    ++files;
    contents.insert(TTempEnv::Read(e.path().string()));
  }
  EXPECT_EQ(files, size_t{kPlayers * kSaves});
  EXPECT_EQ(contents.size(), size_t{kPlayers * kSaves});
  EXPECT_TRUE(std::filesystem::exists(stem + ".qlm"));
  EXPECT_TRUE(std::filesystem::exists(stem + "_35.qlm"));
}

TEST(CreateNumberedFile, NeverReplacesAFileOrFollowsALinkAndLeavesNothingOnFailure) {
  TTempEnv env;
  const std::string stem = env.Root + "/r";
  TTempEnv::Write(stem + ".qlm", "earlier");
  std::filesystem::create_symlink(env.Root + "/elsewhere", stem + "_1.qlm");
  EXPECT_EQ(CreateNumberedFile(stem, ".qlm", "new"), stem + "_2.qlm");
  EXPECT_EQ(TTempEnv::Read(stem + ".qlm"), "earlier");
  EXPECT_FALSE(std::filesystem::exists(env.Root + "/elsewhere"));
  EXPECT_EQ(TTempEnv::Read(stem + "_2.qlm"), "new");
  EXPECT_THROW(CreateNumberedFile(env.Root + "/absent/r", ".qlm", "x"), std::runtime_error);
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(env.Root))
    ++entries;
  EXPECT_EQ(entries, 6u);  // home, tmp, program and the three above
}

// Where the machine lets a test mount a small file system of its own: a results folder and a
// local folder that are both full.
TEST_F(JournalTest, FullFoldersAreSaidPlainlyAndTheJournalKeepsTheAttempt) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  const std::string folder = Env.Root + "/full";
  std::filesystem::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs here";
  Launch(Saved(folder).Time(1));
  Register("S", "F");
  Host.Click(Cmd("runtest"));
  AnswerCurrent();
  // Both folders fill up.
  auto fill = [](const std::string& dir) {
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  };
  fill(folder);
  const std::string local = Settings().LocalDir;
  // The local folder moves onto a full file system of its own, its journal with it.
  std::filesystem::rename(local, Env.Root + "/local-before");
  std::filesystem::create_directories(local);
  ASSERT_EQ(mount("tmpfs", local.c_str(), "tmpfs", 0, "size=64k"), 0);
  for (auto& e : std::filesystem::directory_iterator(Env.Root + "/local-before"))
    std::filesystem::copy(e.path(), local);
  fill(local);
  Host.Tick(60);  // the time runs out; the stop page tries to save
  ASSERT_TRUE(IsStopPage());
  ASSERT_FALSE(Host.Errors.empty());
  EXPECT_NE(Host.Errors.back().find(local), std::string::npos) << Host.Errors.back();
  EXPECT_NE(Host.Errors.back().find("No space left on device"), std::string::npos);
  EXPECT_FALSE(Frm().ResultsSaved);
  EXPECT_EQ(Frm().ExitCode(), 3);
  Host.QueueYesNo(false);  // "Сохранить результаты?"
  EXPECT_TRUE(Host.RequestClose());
  EXPECT_EQ(Frm().ExitCode(), 3);
  EXPECT_EQ(Journals().size(), 1u);
  // With room again, the next start offers the attempt, its answer kept.
  std::filesystem::remove(local + "/filler");
  Crash();
  LaunchWithResources();
  ASSERT_NE(Host.Html().find(kResume), std::string::npos);
  EXPECT_EQ(Frm().TestDoc.AnsweredQuestions, 1);
}

}  // namespace
}  // namespace nimbrel::testing
