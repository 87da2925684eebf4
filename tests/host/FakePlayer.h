#pragma once
// A stand-in for the shell that serves three fixed pages (a title page with
// links, a run page with a form, a page after a question), for the web host's
// tests, the browser tests and the page-turn benchmark.
#include <algorithm>
#include <string>
#include <vector>

#include "app/Host.h"
#include "host/WebServer.h"

namespace nimbrel::fake {

// A 1 x 1 GIF.
inline std::string TinyGif() {
  static const unsigned char bytes[] = {
      'G',  'I',  'F',  '8',  '9',  'a',  1, 0, 1, 0,    0x80, 0, 0,    0x3E, 0x66,
      0x9C, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 4, 1, 0, 0,    0,    0, 0x2C, 0,    0,
      0,    0,    1,    0,    1,    0,    0, 2, 2, 0x44, 1,    0, 0x3B};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string EscapeHtml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

class TFakePlayer : public THostClient {
 public:
  explicit TFakePlayer(THost& host, web::TPrefixes prefixes = web::DefaultPrefixes())
      : Host(host), P(std::move(prefixes)) {}

  THost& Host;
  web::TPrefixes P;
  int Commands = 0, Ticks = 0, ImageRequests = 0;
  std::string Page = "none", Last, LastFields, Answer;
  std::vector<std::string> Clicks;  // every target of HotSpotClick and FormSubmit
  bool Forced = false;
  bool AskOnClose = true;

  void FormShow() override {}
  void FormActivate() override { Show("head"); }

  void HotSpotClick(const std::string& target) override {
    Clicks.push_back(target);
    std::string cmd = P.Command + "/";
    if (target.rfind(cmd, 0) != 0) {
      Last = "link " + target;
      return Show(Page);
    }
    std::string name = target.substr(cmd.size());
    ++Commands;
    Last = name;
    LastFields.clear();
    if (name == "runtest") return Show("run");
    if (name == "ask") {
      Answer = Host.AskYesNo("Выйти из программы?", TMessageIcon::Question) ? "yes" : "no";
      return Show("asked");
    }
    if (name == "save") {
      Answer = Host.SaveDialog("Ivanov.qlm", ".qlm", "*.qlm|*.qlm").value_or("cancelled");
      return Show("asked");
    }
    if (name == "fail") throw std::runtime_error("Не введено имя");
    Host.Inform("UncnownCommand: " + name);
  }

  void FormSubmit(const std::string& action, const TFieldList& fields) override {
    Clicks.push_back(action);
    ++Commands;
    Last = action.substr(action.rfind('/') + 1);
    LastFields.clear();
    for (const std::string& f : fields)
      LastFields += (LastFields.empty() ? "" : " | ") + f;
    Show("run");
  }

  std::string ImageRequest(const std::string& source) override {
    ++ImageRequests;
    if (source.rfind(P.TestResource + "/", 0) == 0)
      return source.substr(P.TestResource.size() + 1) == "pic.gif" ? TinyGif() : "";
    if (source.rfind(P.SystemResource + "/", 0) == 0) return TinyGif();
    if (source == "startbtn_gif" || source == "STARTBTN_GIF") return TinyGif();
    throw std::runtime_error("Resource " + source + " not found");
  }

  // Counts down from five minutes and two seconds, so the browser tests hear the five-minute
  // notice after two ticks.
  void TimerTick() override {
    ++Ticks;
    Host.ReplaceImage("timer", TinyGif());
    int left = std::max(0, 302 - Ticks);
    Host.ShowTimeLeft(left, "0:0" + std::to_string(left / 60) + ":" + (left % 60 < 10 ? "0" : "") +
                                std::to_string(left % 60));
  }

  bool CloseQuery() override {
    return !AskOnClose || Host.AskYesNo("Текущий тест будет завершен!\r\nВыйти из программы?",
                                        TMessageIcon::Warning);
  }

  void ForcedClose() override { Forced = true; }

  std::string Html(const std::string& page) const {
    std::string h =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Fake</title></head><body>"
        "<h2 id=\"page\">" +
        page +
        "</h2>"
        "<p id=\"commands\">" +
        std::to_string(Commands) +
        "</p>"
        "<p id=\"last\">" +
        EscapeHtml(Last) +
        "</p>"
        "<p id=\"fields\">" +
        EscapeHtml(LastFields) +
        "</p>"
        "<p id=\"answer\">" +
        Answer +
        "</p>"
        "<img id=\"timer\" src=\"" +
        P.SystemResource +
        "/timer.gif\" width=\"54\" height=\"20\">"
        "<span id=\"time-left\" role=\"timer\">0:05:02</span>"
        "<span id=\"time-note\" role=\"status\" aria-live=\"polite\"></span>"
        "<img id=\"pic\" src=\"" +
        P.TestResource +
        "/pic.gif\">"
        "<img id=\"btn\" src=\"startbtn_gif\">";
    if (page == "head" || page == "asked") {
      // Each link's id is the command it sends ("start" sends runtest).
      for (std::string id : {"start", "ask", "save", "fail", "other"}) {
        std::string command = id == "start" ? "runtest" : id;
        h += "<a id=\"" + id + "\" href=\"" + P.Command + "/" + command + "\">" + id + "</a> ";
      }
      h += "<a id=\"ext\" href=\"mailto:author@example.invalid\">Mail</a>";
    } else {
      h += "<form id=\"form\" method=\"post\" action=\"" + P.Command +
           "/testinput\">"
           "<input type=\"text\" id=\"text\" name=\"ANSW/0/0\" value=\"\">"
           "<input type=\"checkbox\" id=\"c0\" name=\"ANSW/1\" value=\"0\">"
           "<input type=\"checkbox\" id=\"c2\" name=\"ANSW/1\" value=\"2\">"
           "<input type=\"submit\" id=\"next\" name=\"CMD/NEXT\" value=\"Answer\">"
           "</form>";
    }
    return h + "</body></html>";
  }

  void Show(const std::string& page) {
    Page = page;
    Host.ShowHtml(Html(page));
  }
};

}  // namespace nimbrel::fake
