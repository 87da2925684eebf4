// nimbrel-pack new DIR: a starting point for a new test: a small test of every kind of
// question, settings that save encrypted results next to the copy, and a keys folder, which
// build and play as they are.
#include <filesystem>
#include <iostream>

#include "tools/pack/Commands.h"
#include "tools/pack/Options.h"

namespace nimbrel::pack {
namespace {

namespace fs = std::filesystem;

// The text goes to disk as it stands. The XML declaration must stay right after the opening
// parenthesis, with no line break before it, and a closing parenthesis followed by a double quote
// may not occur inside, as it would end the raw string. The right attribute of the sum question
// holds 17 + 25 = 42.
const char kTest[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">
<!-- A starting test: change the questions, add your own. The author's guide
     (/usr/share/doc/nimbrel/authoring.md, or docs/authoring.md in the sources)
     describes every element. -->
<test>
  <name>My first test</name>
  <author>A. Teacher</author>
  <questions>
    <single id="capital" random="n">
      <p>Which city is the capital of France?</p>
      <answer rating="1">Paris</answer>
      <answer>Lyon</answer>
      <answer>Marseille</answer>
    </single>
    <check id="primes">
      <p>Tick every <b>prime</b> number.</p>
      <answer rating="1">2</answer>
      <answer rating="1">3</answer>
      <answer>4</answer>
    </check>
    <number id="sum">
      <p>How much is 17 + 25?</p>
      <answer rating="1" right="42">Sum:</answer>
    </number>
    <text id="poet">
      <p>Who wrote <i>Romeo and Juliet</i>? Give the surname.</p>
      <answer rating="1" right="Shakespeare">Surname:</answer>
    </text>
    <box id="water" format="free">
      <p>Water boils at <answer rating="1" right="100"/> degrees Celsius.</p>
    </box>
  </questions>
  <messages>
    <questmsg idrating="good"><p><b>Right!</b></p></questmsg>
    <questmsg idrating="bad"><p>Not right.</p></questmsg>
  </messages>
</test>
)";

// The encrypt-key is left empty: build --keys fills in the author's key of the keys folder.
const char kSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<tp-settings>
  <save-results>
    <path>#</path>
    <encrypt-key/>
  </save-results>
  <rating-level>-1</rating-level>
  <test-time>20</test-time>
  <view-profile>
    <base-params>
      <allow-question-skip/>
      <show-report/>
      <test-run-mode>sepmsg</test-run-mode>
    </base-params>
    <style-params>
      <run-question-info/>
      <run-rating-info/>
      <run-time-left/>
      <end-question-info/>
      <end-rating-info/>
      <end-time-info/>
      <end-mark/>
      <rep-question-info/>
      <rep-rating-info/>
      <rep-time-info/>
      <rep-mark/>
      <rep-right-answer/>
    </style-params>
  </view-profile>
  <mark-profile>
    <for-minimum>2</for-minimum>
    <for-result value="50">3</for-result>
    <for-result value="70">4</for-result>
    <for-result value="90">5</for-result>
  </mark-profile>
</tp-settings>
)";

// A path for the commands printed: quoted when the shell would split or expand it.
std::string ShellWord(const std::string& path) {
  // Only the listed characters go unquoted; a space, a quote, $, ~ or a non-ASCII letter sends the
  // path to the quoting below.
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                             "-_./+,:@%") == std::string::npos)
    return path;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the path closes the string, adds \'
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : path)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// The arguments, the two target files and a given keys folder are checked before the first
// directory is made, so a refusal there changes nothing on disk.
int New(const TArgs& args) {
  std::vector<std::string> rest = args;
  // The folder must come first: --keys KEYS DIR is refused instead of making a folder named
  // --keys.
  if (rest.empty() || rest[0].rfind("--", 0) == 0)
    throw cli::EUsageError("give the folder to write the new test into");
  fs::path dir = rest[0];
  rest.erase(rest.begin());
  Options options(rest, {"keys"});
  fs::path test = dir / "test.xml", settings = dir / "settings.xml";
  for (const fs::path& f : {test, settings})
    if (fs::exists(f)) throw std::runtime_error(f.string() + " exists already; give a new folder");
  // Keys of the author's own are used where they are; else the folder gets new ones.
  fs::path keys = options.Get("keys");
  // An empty path stands for no --keys. A given folder needs just these two files: the player's
  // private key and the author's public key, which build --keys takes from it.
  if (!keys.empty() &&
      (!fs::is_regular_file(keys / "player.key") || !fs::is_regular_file(keys / "author.pub.b64")))
    throw std::runtime_error(keys.string() +
                             " holds no keys; give the folder nimbrel-pack keygen wrote");
  std::error_code ec;
  // A folder that exists already is no error here, so the test may go into one that has neither of
  // the two files.
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("Cannot create " + dir.string() + ": " + ec.message());
  // Keys come before the documents: WriteKeyFolder throws when DIR/keys holds one of its files,
  // and then no test.xml or settings.xml has been written that would block the next attempt.
  if (keys.empty()) {
    keys = dir / "keys";
    WriteKeyFolder(keys.string());
  }
  WriteNewFile(test.string(), kTest, 0644);
  WriteNewFile(settings.string(), kSettings, 0644);
  // The commands under Next are for pasting into a shell, so their paths go through ShellWord:
  // with a DIR of my test, --test gets 'my test/test.xml'. The quiz file is not made here but by
  // the build command shown.
  std::cout << "Wrote " << test.string() << " (a starting test: edit it)\n"
            << "Wrote " << settings.string()
            << " (results saved next to the copy, encrypted for the keys' author.pem)\n\n"
            << "Next:\n"
            << "  nimbrel-pack check " << ShellWord(test.string()) << "\n"
            << "  nimbrel-pack build --test " << ShellWord(test.string()) << " --settings "
            << ShellWord(settings.string()) << " --keys " << ShellWord(keys.string()) << " --out "
            << ShellWord((dir / "quiz").string()) << "\n"
            << "  " << ShellWord((dir / "quiz").string()) << "\n";
  return 0;
}

}  // namespace nimbrel::pack
