// Writes generated results files for the analysis benchmark: one test of two sections
// (the first given whole, the second drawing 5 of its 10 questions), all five kinds, test
// takers of varied ability, a few skipped questions; among the questions one too easy, one
// too hard, one that favours the weak and one whose wrong option draws the crowd.
//   results_gen DIR COUNT [--encrypted]
// With --encrypted the documents are encrypted for a fresh author key, written as
// DIR/author.pem.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "crypto/AuthorKeys.h"
#include "package/StreamZip.h"
#include "util/FileTools.h"

using namespace nimbrel;

namespace {

// Writes COUNT results archives whose answers follow a simple model of ability and difficulty.
// main seeds one random generator and passes it to Document for each file; Document draws an
// ability, picks the questions, decides each answer by probability and has WriteQuestion produce
// matching XML and ratings. The sums of those ratings feed the section and test summaries, so the
// totals agree with the answers. The generator is shared by all files, so adding, removing or
// reordering a random draw changes everything written after it.
std::string V(const std::string& name, const std::string& value) {
  return "<" + name + ">\r\n" + value + "\r\n</" + name + ">\r\n";
}
std::string V(const std::string& name, long value) {
  return V(name, std::to_string(value));
}
std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}
// An empty maximum gives 0 instead of a division by zero. With the default rounding mode nearbyint
// takes halves to the even number: 2 of 16 is 12.5 and becomes 12, while 6 of 16 is 37.5 and
// becomes 38.
int Percent(long r, long m) {
  return m == 0 ? 0 : static_cast<int>(std::nearbyint(100.0 * r / m));
}
std::string RatingXml(long current, long max) {
  return "<rating>\r\n" + V("max", max) + V("current", current) +
         V("in-percent", Percent(current, max)) + "</rating>\r\n";
}

struct Question {
  // Counts from 0 over the whole test and is written as the question's id; the visible question
  // text shows Index + 1.
  int Index;
  const char* Kind;
  double Difficulty;  // logit; a negative slope favours the weak
  double Slope;
};

// Section 1: questions 0..9; section 2: questions 10..19.
std::vector<Question> Questions() {
  const char* kinds[] = {"single", "check", "number", "text", "box"};
  std::vector<Question> q;
  // Difficulty rises evenly from -1.5 to 1.35, and the kinds repeat every five questions, so each
  // section holds two of each kind.
  for (int i = 0; i < 20; ++i)
    q.push_back({i, kinds[i % 5], -1.5 + 0.15 * i, 1.2});
  // For a test taker of ability 0 the chance of a right answer becomes about 0.996 here and about
  // 0.008 for question 7.
  q[1].Difficulty = -4.5;  // too easy
  q[7].Difficulty = 4;     // too hard
  // With a difficulty of 0.3, ability 1 now gives a chance of about 0.36 and ability -1 about
  // 0.74.
  q[12].Slope = -0.8;      // favours the weak
  return q;
}

struct Written {
  long Rating, Max;
  std::string Xml;
};

// The caller has already decided whether the answer is right; this only makes up an input that
// fits. The rating comes from that flag, 2 or 0 of 2, and not from checking the input.
Written WriteQuestion(const Question& q, int number, bool right, std::mt19937& rng) {
  std::string answers;
  // Appends one answer item to answers, which it captures by reference. An empty input stands for
  // an option not chosen, and an empty text leaves out the answ-text element.
  auto item = [&](const std::string& type, int id, const std::string& input,
                  const std::string& rightAttr, const std::string& text) {
    answers += "<item>\r\n<answ-output type=\"" + type + "\" owner-id=\"" +
               std::to_string(q.Index) + "\" id=\"" + std::to_string(id) + "\" number=\"" +
               std::to_string(id + 1) + "\" right=\"" + rightAttr + "\">" + input +
               "</answ-output>\r\n" +
               (text.empty() ? "" : "<answ-text>\r\nВариант " + text + "\r\n</answ-text>\r\n") +
               "</item>\r\n";
  };
  const std::string kind = q.Kind;
  long rating = right ? 2 : 0;
  // Option 0 is the right one. A wrong answer normally falls on options 1, 2 and 3 with about
  // equal chance, but in question 5 it is always option 1, and then no random number is drawn for
  // it.
  if (kind == "single") {
    // A wrong option that draws the crowd in question 5.
    int chosen = right ? 0 : (q.Index == 5 || rng() % 3 == 0 ? 1 : 2 + rng() % 2);
    for (int id = 0; id < 4; ++id)
      item("single", id, id == chosen ? "1" : "", id == 0 ? "1" : "0", std::to_string(id + 1));
  } else if (kind == "check") {
    // Options 0 and 1 are the ones marked right, and a right answer selects exactly those two.
    for (int id = 0; id < 4; ++id) {
      bool chosen = right ? id < 2 : (rng() % 2 == 0);
      item("check", id, chosen ? "1" : "", id < 2 ? "1" : "0", std::to_string(id + 1));
    }
  } else if (kind == "number") {
    // Right values are 40 to 42, the limits of the range written below; wrong ones are 0 to 29 and
    // cannot fall inside it.
    int given = right ? 40 + static_cast<int>(rng() % 3) : static_cast<int>(rng() % 30);
    item("number", 0, std::to_string(given), "40..42", "");
  } else if (kind == "text") {
    static const char* wrong[] = {"Лион", "Марсель", "Ницца", "Берлин"};
    // A right answer comes in either letter case although the key is in lower case, so the files
    // hold inputs that differ from the key only by case.
    item("text", 0, right ? (rng() % 2 ? "Париж" : "париж") : wrong[rng() % 4], "париж", "");
  } else {
    static const char* wrong[] = {"Сатурн", "Марс"};
    item("box", 0, right ? "Юпитер" : wrong[rng() % 2], "Юпитер", "");
  }
  std::string xml = "<question-out number=\"" + std::to_string(number) + "\" id=\"" +
                    std::to_string(q.Index) + "\">\r\n<summary>\r\n" + RatingXml(rating, 2) +
                    "</summary>\r\n<custom-out>\r\n<q-text>\r\nВопрос " +
                    std::to_string(q.Index + 1) + " (" + kind +
                    "): текст вопроса, который автор написал для проверки\r\n</q-text>\r\n"
                    "<answ-box layout=\"horizontal\">\r\n" +
                    answers + "</answ-box>\r\n</custom-out>\r\n</question-out>\r\n";
  return {rating, 2, xml};
}

std::string Document(int n, std::mt19937& rng) {
  static const std::vector<Question> questions = Questions();
  std::normal_distribution<double> ability(0, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  // One ability per test taker, used for all the questions, which is what makes the answers within
  // a file correlate.
  const double theta = ability(rng);
  long total = 0, totalMax = 0, answered = 0;
  int number = 0;
  std::string sections;
  for (int s = 0; s < 2; ++s) {
    std::vector<int> drawn;
    for (int i = 0; i < 10; ++i)
      drawn.push_back(s * 10 + i);
    if (s == 1) {
      // Shuffling all ten and keeping the first five draws without repeats and also gives a random
      // order.
      std::shuffle(drawn.begin(), drawn.end(), rng);
      drawn.resize(5);
    }
    long rating = 0, max = 0, count = 0;
    std::string body;
    for (int index : drawn) {
      const Question& q = questions[index];
      // Counted before the skip below, so a skipped question leaves a gap in the numbers: if the
      // third is skipped, the file goes from 2 to 4.
      ++number;
      if (unit(rng) < 0.03) continue;  // skipped, never answered
      // Logistic curve: the chance is one half where ability equals difficulty. Question 0
      // (difficulty -1.5, slope 1.2) gives about 0.86 at ability 0.
      const double p = 1 / (1 + std::exp(-q.Slope * (theta - q.Difficulty)));
      Written w = WriteQuestion(q, number, unit(rng) < p, rng);
      rating += w.Rating;
      max += w.Max;
      ++count;
      body += w.Xml;
    }
    total += rating;
    // Counts the drawn questions, skipped ones included, so the test maximum is 20 + 10 = 30; the
    // section's own max covers only the answered ones.
    totalMax += static_cast<long>(drawn.size()) * 2;
    answered += count;
    // A section without answers writes no section-out, but its questions have already been added
    // to the test maximum.
    if (count == 0) continue;
    sections += "<section-out number=\"" + std::to_string(s + 1) + "\" id=\"" + std::to_string(s) +
                "\" >\r\n" + V("section-name", s == 0 ? "Основная часть" : "Случайная часть") +
                "<summary>\r\n<questions>\r\n" + V("count", static_cast<long>(drawn.size())) +
                V("answered", count) + "</questions>\r\n" + RatingXml(rating, max) +
                "</summary>\r\n" + body + "</section-out>\r\n";
  }
  // Gives 300 to 1,799 seconds, within the 30 minutes written as the total; the few runs above
  // 1,750 are labelled as stopped by time.
  const int seconds = 300 + static_cast<int>(rng() % 1500);
  const int pct = Percent(total, totalMax);
  // The first threshold reached wins: 26 of 30 rounds to 87 percent and gets "5", 22 of 30 to 73
  // and gets "4".
  const char* mark = pct >= 85 ? "5" : pct >= 70 ? "4" : pct >= 50 ? "3" : "2";
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test-results>\r\n" +
         V("test-stop-reason", seconds > 1750 ? "time-out" : "test-end") + "<user><first-name>Имя" +
         std::to_string(n) + "</first-name><last-name>Фамилия" + std::to_string(n) +
         "</last-name><patronymic-name/><additional-info/></user>"
         "<test>Сгенерированный тест</test><summary>\r\n<begin>\r\n<date>\r\n" +
         V("day", "03") + V("month", "02") + V("year", "2024") + "</date>\r\n<time>\r\n" +
         V("hour", "09") + V("min", "05") + V("sec", "07") + "</time>\r\n</begin>\r\n" +
         "<sections>\r\n" + V("count", 2L) + V("answered", 2L) + "</sections>\r\n<questions>\r\n" +
         V("count", 15L) + V("answered", answered) + "</questions>\r\n<test-time>\r\n<total>\r\n" +
         V("hour", "00") + V("min", "30") + V("sec", "00") + "</total>\r\n<pass>\r\n" +
         V("hour", Two(seconds / 3600)) + V("min", Two(seconds / 60 % 60)) +
         V("sec", Two(seconds % 60)) + "</pass>\r\n</test-time>\r\n" + RatingXml(total, totalMax) +
         V("mark", mark) + "</summary>\r\n" + sections + "</test-results>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: results_gen DIR COUNT [--encrypted]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Text that is not a number reads as 0, which makes the folder but no results files.
  const int count = std::atoi(argv[2]);
  const bool encrypted = argc > 3 && std::strcmp(argv[3], "--encrypted") == 0;
  std::filesystem::create_directories(dir);
  std::string blob;
  if (encrypted) {
    TRsaKey key = TRsaKey::Generate();
    // The private key is written with the octal mode 0600, owner read and write; only the public
    // blob goes into the encryption below.
    WriteFileReplacing((dir / "author.pem").string(), key.PrivateKeyPem(), 0600);
    blob = key.PublicKeyBlob();
  }
  // The fixed seed makes the plain documents repeat from run to run with the same build, and a
  // smaller COUNT gives the first files of a larger one.
  std::mt19937 rng(20240203);
  for (int i = 0; i < count; ++i) {
    std::string doc = Document(i, rng), zip;
    if (encrypted) doc = EncryptEnvelope(doc, blob);
    TStreamZip z;
    z.OpenArchive(zip);
    // The entry name depends on the form: scontent.xml holds an encrypted document, content.xml a
    // plain one.
    z.AddStream(encrypted ? "scontent.xml" : "content.xml", &doc);
    z.CloseArchive();
    char name[32];
    // Zero padding keeps name order equal to number order up to 999,999: file 7 is r000007.qlm.
    std::snprintf(name, sizeof name, "r%06d.qlm", i);
    WriteFileReplacing((dir / name).string(), zip);
  }
  return 0;
}
