#include "host/WebServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "presentation/Transform.h"
#include "tests/host/FakePlayer.h"
#include "util/TextTools.h"
#include "util/XmlPtr.h"

using namespace nimbrel;
using namespace nimbrel::web;
using nimbrel::fake::TFakePlayer;

namespace {

const std::string kToken(64, 'a');
// The cookie's name carries the port (4711 below).
const std::string kCookie = "nimbrel-4711=";

// An event stream as the socket writes it: a frame goes out at once, the next one only after
// the completion of the one before has run from the loop.
struct TWritingSink : TEventSink {
  explicit TWritingSink(boost::asio::io_context& io) : Io(io) {}
  boost::asio::io_context& Io;
  std::deque<std::string> Queue;
  std::vector<std::string> Written;
  bool Writing = false;
  void Send(const std::string& frame) override {
    Queue.push_back(frame);
    if (!Writing) Next();
  }
  void Next() {
    Writing = !Queue.empty();
    if (!Writing) return;
    Written.push_back(Queue.front());
    Queue.pop_front();
    boost::asio::post(Io, [this] { Next(); });
  }
  size_t Count(const std::string& part) const {
    return std::count_if(Written.begin(), Written.end(),
                         [&](const std::string& f) { return f.find(part) != std::string::npos; });
  }
};

struct TSink : TEventSink {
  std::vector<std::string> Frames;
  std::function<void()> OnFrame;  // after each frame
  void Send(const std::string& frame) override {
    Frames.push_back(frame);
    if (OnFrame) OnFrame();
  }
  bool Has(const std::string& part) const {
    for (const auto& f : Frames)
      if (f.find(part) != std::string::npos) return true;
    return false;
  }
};

class WebServerTest : public ::testing::Test {
 protected:
  WebServerTest() : Server(Io, Config()), Player(Server) {
    Server.SetClient(&Player);
    Player.FormActivate();
  }
  static TServerConfig Config() {
    TServerConfig c;
    c.Port = 4711;
    c.Token = kToken;
    c.HomeFolder = "/home/taker";
    c.TickInterval = std::chrono::milliseconds(100);
    return c;
  }
  THttpRequest Get(const std::string& target) {
    THttpRequest r;
    r.Method = "GET";
    r.Target = target;
    r.Host = "127.0.0.1:4711";
    r.Cookie = kCookie + kToken;
    return r;
  }
  THttpRequest Post(const std::string& target, const std::string& body) {
    THttpRequest r = Get(target);
    r.Method = "POST";
    r.Body = body;
    r.ContentType = "application/x-www-form-urlencoded";
    r.Origin = "http://127.0.0.1:4711";
    return r;
  }
  // The request, then whatever it left for the loop, with these answers to its dialogs.
  THttpResponse Send(const THttpRequest& r, std::vector<std::string> answers = {}) {
    THttpResponse res = Server.Handle(r);
    for (const std::string& a : answers)
      boost::asio::post(Io, [this, a] { Server.Handle(Post("/host/answer", a)); });
    Io.restart();
    Io.poll();
    return res;
  }
  std::string Cmd(const std::string& name) {
    return "/cmd/" + std::to_string(Server.Serial()) + "/" + name;
  }

  // One thread, as in the host.
  boost::asio::io_context Io{1};
  // As the acceptor does in the host: the loop never runs out of work.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> Work =
      boost::asio::make_work_guard(Io);
  TWebServer Server;
  TFakePlayer Player;
};

}  // namespace

TEST(FormDecoding, FieldsInFormOrder) {
  struct {
    const char* body;
    TFieldList fields;
  } cases[] = {
      {"ANSW/1=0&ANSW/1=2&ANSW/1=3", {"ANSW/1=0", "ANSW/1=2", "ANSW/1=3"}},
      {"ANSW/0/0=&CMD/NEXT=OK", {"ANSW/0/0=", "CMD/NEXT=OK"}},
      {"name", {"name="}},
      {"a=1&&b=2&", {"a=1", "b=2"}},
      {"last%6Eame=%D0%98%D0%B2%D0%B0%D0%BD", {"lastname=\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"}},
      {"t=two+words%2B1", {"t=two words+1"}},
      {"t=%3D%26&u=100%", {"t==&", "u=100%"}},
      {"t=%zz%4", {"t=%zz%4"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeForm(c.body), c.fields) << c.body;
  EXPECT_EQ(FieldValue({"a=1", "b=", "a=2"}, "a"), "1");
  EXPECT_EQ(FieldValue({"a=1", "b="}, "b"), "");
  EXPECT_EQ(FieldValue({"a=1"}, "c"), std::nullopt);
}

// A package member whose name holds "#" or "?" reaches the package whole: the browser would
// cut the source at either, so the page carries them escaped and the request decodes them.
TEST(PageRewriting, TestSourcesKeepHashAndQuestionMark) {
  TPrefixes p = DefaultPrefixes();
  struct Case {
    std::string source, served, member;
  } cases[] = {
      {"pic#1.gif", "/res/test/pic%231.gif", "pic#1.gif"},
      {"a?b#c.gif", "/res/test/a%3Fb%23c.gif", "a?b#c.gif"},
      {"img/pic.gif", "/res/test/img/pic.gif", "img/pic.gif"},
      {"O'Neil#2.gif", "/res/test/O'Neil%232.gif", "O'Neil#2.gif"},
      // Blanks and non-ASCII letters come escaped by the page's serialiser already.
      {"%D0%BA%201.gif", "/res/test/%D0%BA%201.gif", "\xD0\xBA 1.gif"},
  };
  for (const Case& c : cases) {
    std::string html = "<p>#1 <img src=\"" + p.TestResource + "/" + c.source + "\"> #2?</p>";
    EXPECT_NE(RewritePrefixes(html, p, 1).find("<p>#1 <img src=\"" + c.served + "\"> #2?</p>"),
              std::string::npos)
        << c.source;
    EXPECT_EQ(PercentDecode(c.served.substr(std::string("/res/test/").size()), false), c.member)
        << c.source;
  }
}

TEST(PageRewriting, PrefixesBecomePathsAndTargetsAreScanned) {
  TPrefixes p = DefaultPrefixes();
  std::string html = "<html><HEAD><title>t</title></HEAD><body><a href=\"" + p.Command +
                     "/lastreport\">r</a><form action=\"" + p.Command +
                     "/testinput?x=1\"></form><img src=\"" + p.TestResource +
                     "/img/pic.gif\"><img id=\"timer\" src=\"" + p.SystemResource +
                     "/timer\"><a href=\"https://example.invalid/x\">e</a><a href=\"#top\">t</a>"
                     "<img src=\"startbtn_gif\"></body></html>";
  std::string served = ServePage(html, p, 7);
  EXPECT_NE(served.find("href=\"/cmd/7/lastreport\""), std::string::npos);
  EXPECT_NE(served.find("action=\"/cmd/7/testinput?x=1\""), std::string::npos);
  EXPECT_NE(served.find("src=\"/res/test/img/pic.gif\""), std::string::npos);
  EXPECT_NE(served.find("src=\"/res/sys/timer\""), std::string::npos);
  EXPECT_NE(served.find("src=\"startbtn_gif\""), std::string::npos);
  EXPECT_EQ(served.find(p.Command), std::string::npos);
  // The script comes as a file, first in the head; nothing is inline.
  EXPECT_NE(served.find("<head><meta name=\"nimbrel-page\" content=\"7\"><script "
                        "src=\"/_host/host.js\" defer></script><title>t</title>"),
            std::string::npos);
  EXPECT_EQ(served.find("<script>"), std::string::npos);

  TPageTargets t = ScanTargets(html, p);
  EXPECT_EQ(t.Commands, (std::set<std::string>{"lastreport", "testinput"}));
  EXPECT_EQ(t.Links, (std::set<std::string>{"https://example.invalid/x"}));
  EXPECT_EQ(t.Resources, (std::set<std::string>{"img/pic.gif"}));

  // Pages without a head or without any markup still get the script, and keep their doctype
  // (or lack of one).
  EXPECT_EQ(ServePage("<!DOCTYPE html><p>x", p, 1).find("<!DOCTYPE html>\n<html><head><meta"), 0u);
  EXPECT_EQ(ServePage("<html><body>x</body></html>", p, 1).find("<html><head><meta"), 0u);
  EXPECT_EQ(ServePage("", p, 1).find("<html><head><meta"), 0u);
}

// A page served from the transformation's tree is the page its HTML gives when read again,
// offering the same; a tree the HTML parser would read otherwise goes through its HTML.
TEST(PageRewriting, TreeIsServedAsItsHtmlReadAgain) {
  struct Case {
    std::string body;
    bool fromTree;
  } cases[] = {
      {"<a href=\"http://cmd.invalid/lastreport\">r</a><form action=\"http://cmd.invalid/"
       "testinput?a=1&amp;b=%3C\"><input type=\"radio\" name=\"ANSW/1\" checked=\"checked\"/>"
       "<button formaction=\"http://cmd.invalid/skip?x=&amp;\" name=\"CMD/SKIP\">s</button>"
       "<img src=\"http://testres.invalid/pic.gif\" alt=\"a &amp; &lt;b&gt;\"/></form>"
       "<p>\n<b>x</b> <i></i>\u00A0&amp;</p><a href=\"https://example.invalid/x\">e</a>",
       true},
      {"<div><b><p>bold paragraph</p></b></div>", false},
      {"<p>before<table><tr><td>x</td></tr></table></p>", false},
      {"<ul><li>a<li>b</li></li></ul>", false},
      {"<form action=\"http://cmd.invalid/a\"><div><form action=\"http://cmd.invalid/b\">"
       "<input name=\"ANSW/2\"/></form></div></form>",
       false},
      {"<img src=\"http://testres.invalid/a b.gif\"/>", false},
      {"<img src=\"http://testres.invalid/\u043a.gif\"/>", false},
      {"<a href=\" http://cmd.invalid/lastreport\">r</a>", false},
      {"<DIV>upper</DIV>", false},
      {"<p>line&#13;end</p>", false},
      {"<p>a<br>b</br></p>", false},
      // The writer escapes an anchor's name, not another element's; fields of every kind.
      {"<a name=\"a b\">x</a>", false},
      {"<form action=\"http://cmd.invalid/t\"><input name=\"a b\"/><select name=\"ANSW/3\">"
       "<option>x</option></select><textarea name=\"ANSW/4\">t</textarea></form>",
       true},
  };
  const TPrefixes p = DefaultPrefixes();
  for (const Case& c : cases) {
    TTransformProcessor tp(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"html\" encoding=\"utf-8\" indent=\"no\"/>"
        "<xsl:template match=\"/\"><xsl:text disable-output-escaping=\"yes\">&lt;!DOCTYPE "
        "html&gt;&#10;</xsl:text><html><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=utf-8\"/><title>t</title></head><body>" +
        c.body + "</body></html></xsl:template></xsl:stylesheet>");
    tp.NewPage();
    xmlDocSetRootElement(tp.PageDocument(), xmlNewNode(nullptr, BAD_CAST "page"));
    tp.ApplyStylesheet();
    xml::TDocPtr tree(tp.TakeResult());
    ASSERT_TRUE(tree) << c.body;
    EXPECT_EQ(ReadsBackAlike(tree.get()), c.fromTree) << c.body;
    TServedPage read = PreparePage(tp.WriteResult(tree.get()), p, 4);
    TServedPage served = PrepareTree(tree.get(), p, 4);
    EXPECT_EQ(served.Html, read.Html) << c.body;
    EXPECT_EQ(served.Targets.Commands, read.Targets.Commands) << c.body;
    EXPECT_EQ(served.Targets.Links, read.Targets.Links) << c.body;
    EXPECT_EQ(served.Targets.Answers, read.Targets.Answers) << c.body;
    EXPECT_EQ(served.Targets.Resources, read.Targets.Resources) << c.body;
  }
}

// A prefix is an address only at the start of an address attribute: the test's own text,
// other attributes and the middle of a value are copied unchanged.
TEST(PageRewriting, TextIsCopiedUnchanged) {
  TPrefixes p = DefaultPrefixes();
  std::string text = "See " + p.Command + "/runtest and " + p.TestResource + "/a.gif, " +
                     p.SystemResource + "/timer.gif";
  std::string html = "<html><head><title>" + text + "</title></head><body><p>" + text +
                     "</p><pre>" + text + "</pre><img alt=\"" + p.TestResource +
                     "/a.gif\" title=\"" + p.Command + "/x\" src=\"b.gif?u=" + p.TestResource +
                     "/c.gif\"><textarea>" + text + "</textarea><!-- " + text + " --><a href=\"" +
                     p.Command + "/lastreport\">" + p.Command + "/lastreport</a></body></html>";
  TServedPage page = PreparePage(html, p, 3);
  std::string unchanged = "See " + p.Command + "/runtest and " + p.TestResource + "/a.gif, " +
                          p.SystemResource + "/timer.gif";
  for (std::string in : {"<title>", "<p>", "<pre>", "<textarea>", "<!-- "})
    EXPECT_NE(page.Html.find(in + unchanged), std::string::npos) << in;
  EXPECT_NE(page.Html.find("alt=\"" + p.TestResource + "/a.gif\" title=\"" + p.Command + "/x\""),
            std::string::npos);
  EXPECT_NE(page.Html.find("src=\"b.gif?u=" + p.TestResource + "/c.gif\""), std::string::npos);
  EXPECT_NE(page.Html.find("<a href=\"/cmd/3/lastreport\">" + p.Command + "/lastreport</a>"),
            std::string::npos);
  EXPECT_EQ(page.Targets.Commands, (std::set<std::string>{"lastreport"}));
  EXPECT_TRUE(page.Targets.Resources.empty());
}

TEST_F(WebServerTest, TokenCookieAndSecurityHeaders) {
  THttpRequest r = Get("/?token=" + kToken);
  r.Cookie.clear();
  THttpResponse res = Send(r);
  EXPECT_EQ(res.Status, 303);
  EXPECT_EQ(res.Header("Location"), "/view");
  EXPECT_EQ(res.Header("Set-Cookie"), kCookie + kToken + "; HttpOnly; SameSite=Strict; Path=/");

  struct {
    std::string target, cookie;
    int status;
  } cases[] = {
      {"/view", kCookie + kToken, 200},
      {"/view", "other=1; " + kCookie + kToken, 200},
      // Another player's cookie beside it (the browser keeps both), or in its place.
      {"/view", "nimbrel-4712=" + std::string(64, 'c') + "; " + kCookie + kToken, 200},
      {"/view", "nimbrel-4712=" + kToken, 403},
      {"/view", "nimbrel=" + kToken, 403},
      {"/view?token=" + kToken, "", 200},
      {"/view", "", 403},
      {"/view", kCookie + std::string(64, 'b'), 403},
      {"/view", kCookie + kToken.substr(1), 403},
      {"/view", kCookie, 403},
      {"/?token=" + std::string(64, 'b'), "", 403},
      {"/", "", 403},
      {"/events", "", 403},
      {"/res/test/pic.gif", "", 403},
      {"/_host/host.js", "", 403},
      {"/nosuch/path", kCookie + kToken, 404},
      {"/favicon.ico", kCookie + kToken, 204},
  };
  for (const auto& c : cases) {
    THttpRequest q = Get(c.target);
    q.Cookie = c.cookie;
    THttpResponse a = Send(q);
    EXPECT_EQ(a.Status, c.status) << c.target << " " << c.cookie;
    EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff");
    std::string csp = a.Header("Content-Security-Policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
  }
  THttpResponse view = Send(Get("/view"));
  EXPECT_EQ(view.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(view.Header("Cache-Control"), "no-store");
  EXPECT_NE(view.Body.find("<h2 id=\"page\">head</h2>"), std::string::npos);
}

TEST_F(WebServerTest, ForeignHostOriginAndLargeBodiesChangeNothing) {
  for (std::string host : {"evil.example:4711", "127.0.0.1:80", "127.0.0.1", "", "localhost:4712",
                           "127.0.0.1:4711.evil.example"}) {
    THttpRequest r = Get(Cmd("runtest"));
    r.Host = host;
    EXPECT_EQ(Send(r).Status, 403) << host;
  }
  for (std::string origin :
       {"http://evil.example", "null", "http://127.0.0.1:4712", "https://127.0.0.1:4711"}) {
    THttpRequest r = Post(Cmd("testinput"), "CMD/NEXT=1");
    r.Origin = origin;
    EXPECT_EQ(Send(r).Status, 403) << origin;
  }
  THttpRequest big = Post(Cmd("testinput"), std::string(kMaxBody + 1, 'a'));
  EXPECT_EQ(Send(big).Status, 413);
  EXPECT_EQ(Player.Commands, 0);
  EXPECT_EQ(Player.Page, "head");

  // Own names in either spelling pass; a POST without Origin too.
  THttpRequest ok = Get("/view");
  ok.Host = "LOCALHOST:4711";
  EXPECT_EQ(Send(ok).Status, 200);
  THttpRequest noOrigin = Post(Cmd("runtest"), "");
  noOrigin.Origin.reset();
  noOrigin.Host = "localhost:4711";
  EXPECT_EQ(Send(noOrigin).Status, 303);
  EXPECT_EQ(Player.Page, "run");
}

TEST_F(WebServerTest, CommandsNeedTheCurrentSerialAndAnOfferedTarget) {
  uint64_t first = Server.Serial();
  THttpResponse res = Send(Get(Cmd("runtest")));
  EXPECT_EQ(res.Status, 303);
  EXPECT_EQ(res.Header("Location"), "/view");
  ASSERT_EQ(Player.Clicks, std::vector<std::string>{DefaultPrefixes().Command + "/runtest"});
  EXPECT_EQ(Server.Serial(), first + 1);

  // The old page's link again (back button, double click), a command the run page
  // does not offer, a malformed serial: 303 and nothing else.
  for (std::string target :
       {"/cmd/" + std::to_string(first) + "/runtest", Cmd("runtest"), Cmd("lastreport"),
        std::string("/cmd/x/testinput"), std::string("/cmd/testinput"),
        "/cmd/" + std::to_string(first) + "/testinput"}) {
    EXPECT_EQ(Send(Post(target, "CMD/NEXT=1")).Status, 303) << target;
  }
  EXPECT_EQ(Player.Commands, 1);

  Send(
      Post(Cmd("testinput"),
           "ANSW%2F0%2F0=%D0%BF%D1%80%D0%B8+%D0%B2%D0%B5%D1%82&ANSW/1=0&ANSW/1=2&CMD/NEXT=Answer"));
  EXPECT_EQ(Player.Commands, 2);
  EXPECT_EQ(Player.Clicks.back(), DefaultPrefixes().Command + "/testinput");
  EXPECT_EQ(Player.LastFields,
            "ANSW/0/0=\xD0\xBF\xD1\x80\xD0\xB8 \xD0\xB2\xD0\xB5\xD1\x82 | ANSW/1=0 | ANSW/1=2 | "
            "CMD/NEXT=Answer");
  // A GET form submission (with '?') carries its fields; an empty query gives none.
  Send(Get(Cmd("testinput") + "?ANSW/0/0=&CMD/NEXT=1"));
  EXPECT_EQ(Player.LastFields, "ANSW/0/0= | CMD/NEXT=1");
  Send(Get(Cmd("testinput") + "?"));
  EXPECT_EQ(Player.Commands, 4);
  EXPECT_EQ(Player.LastFields, "");
  // Answers to questions the page does not ask (an earlier page's, say) are dropped; the
  // page's own in any letter case, and the other fields, go through.
  Send(Post(Cmd("testinput"), "ANSW/7=1&answ/1=2&ANSW/0/1=x&ANSW/0/0=y&ANSW=z&CMD/NEXT=1"));
  EXPECT_EQ(Player.Commands, 5);
  EXPECT_EQ(Player.LastFields, "answ/1=2 | ANSW/0/0=y | ANSW=z | CMD/NEXT=1");
}

TEST_F(WebServerTest, ImagesGoToTheShellWithTheirPrefixes) {
  TPrefixes p = DefaultPrefixes();
  THttpResponse pic = Send(Get("/res/test/pic.gif"));
  EXPECT_EQ(pic.Status, 200);
  EXPECT_EQ(pic.Header("Content-Type"), "image/gif");
  EXPECT_EQ(pic.Body, fake::TinyGif());
  EXPECT_EQ(Send(Get("/res/test/missing.gif")).Status, 404);
  EXPECT_EQ(Send(Get("/res/sys/anything")).Body, fake::TinyGif());
  EXPECT_EQ(Send(Get("/startbtn_gif")).Status, 200);
  EXPECT_EQ(Send(Get("/STARTBTN_GIF")).Status, 200);
  EXPECT_TRUE(Server.OpenDialogs() == 0);
  // A bare name the shell does not know reaches the error box.
  EXPECT_EQ(Send(Get("/nosuch_gif")).Status, 404);
  EXPECT_EQ(Server.OpenDialogs(), 1u);

  // After ReplaceImage the host script's request gets exactly those bytes.
  Server.ReplaceImage("timer", "GIF89a-replaced");
  int before = Player.ImageRequests;
  THttpResponse timer = Send(Get("/res/sys/timer.gif?id=timer&n=1"));
  EXPECT_EQ(timer.Body, "GIF89a-replaced");
  EXPECT_EQ(Player.ImageRequests, before);
  THttpResponse js = Send(Get("/_host/host.js"));
  EXPECT_EQ(js.Status, 200);
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
}

// A page the shell hands over as its transformer is served from the result tree: the same
// page as its HTML gives, and its commands and fields are taken.
TEST_F(WebServerTest, ATransformersPageIsServedFromItsTree) {
  auto page = [](TTransformProcessor& tp) {
    tp.NewPage();
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "register");
    xmlDocSetRootElement(tp.PageDocument(), root);
    xmlSetProp(root, BAD_CAST "test-name", BAD_CAST "T & \xD0\xBA");
    xmlNewTextChild(root, nullptr, BAD_CAST "last-name", BAD_CAST "Ivanova");
    tp.ApplyStylesheet();
  };
  TTransformProcessor fromTree, fromHtml;
  page(fromTree);
  page(fromHtml);
  Server.ShowPage(fromTree);
  EXPECT_EQ(fromTree.WriteHtml(), "");  // the tree went to the host, unwritten
  std::string served = Send(Get("/view")).Body;
  const std::string mark = "name=\"nimbrel-page\" content=\"";
  size_t at = served.find(mark);
  ASSERT_NE(at, std::string::npos);
  uint64_t serial = std::stoull(served.substr(at + mark.size()));
  EXPECT_EQ(served, PreparePage(fromHtml.WriteHtml(), DefaultPrefixes(), serial).Html);
  Send(Post("/cmd/" + std::to_string(serial) + "/register", "lastname=A&firstname=B"));
  EXPECT_EQ(Player.Clicks.back(), DefaultPrefixes().Command + "/register");
}

// A page made ready is served only once it is shown, as the page ShowPage serves; another
// page shown first drops it, and with nothing ready the page is shown as by ShowPage.
TEST_F(WebServerTest, AReadyPageIsServedOnlyOnceShown) {
  auto page = [](TTransformProcessor& tp, const char* name) {
    tp.NewPage();
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "register");
    xmlDocSetRootElement(tp.PageDocument(), root);
    xmlNewTextChild(root, nullptr, BAD_CAST "last-name", BAD_CAST name);
    tp.ApplyStylesheet();
  };
  TTransformProcessor tp, plain;
  page(tp, "First");
  Server.ShowPage(tp);
  const std::string first = Send(Get("/view")).Body;
  const uint64_t serial = Server.Serial();

  page(tp, "Ready");
  Server.ReadyPage(tp);
  EXPECT_EQ(Send(Get("/view")).Body, first);
  EXPECT_EQ(Server.Serial(), serial);
  Server.ShowReadyPage(tp);
  page(plain, "Ready");
  EXPECT_EQ(Send(Get("/view")).Body,
            PreparePage(plain.WriteHtml(), DefaultPrefixes(), serial + 1).Html);
  Send(Post("/cmd/" + std::to_string(serial + 1) + "/register", "lastname=A&firstname=B"));
  EXPECT_EQ(Player.Clicks.back(), DefaultPrefixes().Command + "/register");

  const uint64_t before = Server.Serial();
  page(tp, "Dropped");
  Server.ReadyPage(tp);
  Server.ShowHtml("<html><body><p>Other</p></body></html>");
  page(tp, "Shown");
  Server.ShowReadyPage(tp);
  const std::string shown = Send(Get("/view")).Body;
  EXPECT_NE(shown.find("Shown"), std::string::npos);
  EXPECT_EQ(shown.find("Dropped"), std::string::npos);
  EXPECT_EQ(Server.Serial(), before + 2);
}

// A page drawn in groups is served from the trees of the groups when each reads back as it
// is, else through its HTML: either way the page its whole HTML gives, offering the same.
TEST_F(WebServerTest, APageDrawnInGroupsIsTheWholePageServed) {
  const std::string sheet =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"html\" indent=\"no\"/>"
      "<xsl:template match=\"/\"><html><head><title>R</title></head><body>"
      "<a href=\"http://cmd.invalid/close\">x</a><div><xsl:apply-templates select=\"r/s/q\"/>"
      "</div><form action=\"http://cmd.invalid/send\"><input name=\"ANSW/1\"/></form>"
      "</body></html></xsl:template>"
      "<xsl:template match=\"q\"><p><img src=\"{@src}\"/><a href=\"{@go}\">"
      "<xsl:value-of select=\"@t\"/></a></p></xsl:template></xsl:stylesheet>";
  struct Case {
    const char* name;
    const char* odd;  // the text of one question
    bool fromTrees;
  } cases[] = {{"from the trees", "a &amp; b", true},
               {"a text the parser reads anew", "a&#13;b", false}};
  for (const Case& c : cases) {
    std::string doc = "<r><s>";
    for (int i = 1; i <= 7; ++i)
      doc += "<q src=\"p" + std::to_string(i) + ".gif\" go=\"http://cmd.invalid/q" +
             std::to_string(i) + "\" t=\"" + (i == 5 ? c.odd : "q") + "\"/>" +
             (i == 4 ? "</s><t/><s>" : "\n");
    doc += "</s></r>";
    TTransformProcessor whole(sheet), grouped(sheet), tree(sheet);
    tree.LoadPage(doc);
    tree.Transform();
    xml::TDocPtr result(tree.TakeResult());
    EXPECT_EQ(ReadsBackAlike(result.get()), c.fromTrees) << c.name;
    whole.LoadPage(doc);
    whole.Transform();
    grouped.LoadPage(doc);
    Server.ShowInGroups(grouped, "s", "q", 2);
    EXPECT_EQ(xmlDocGetRootElement(grouped.PageDocument()), nullptr) << c.name;  // let go
    std::string served = Send(Get("/view")).Body;
    TServedPage expected = PreparePage(whole.WriteHtml(), DefaultPrefixes(), Server.Serial());
    EXPECT_EQ(served, expected.Html) << c.name;
    EXPECT_NE(served.find("/cmd/" + std::to_string(Server.Serial()) + "/q7"), std::string::npos)
        << c.name;
    // What the groups offer is taken: a block's picture, the page's form and its field.
    int before = Player.ImageRequests;
    Send(Get("/res/test/p6.gif"));
    EXPECT_EQ(Player.ImageRequests, before + 1) << c.name;
    Send(Post("/cmd/" + std::to_string(Server.Serial()) + "/send", "ANSW/1=x"));
    EXPECT_EQ(Player.Clicks.back(), "http://cmd.invalid/send") << c.name;
    EXPECT_EQ(Player.LastFields, "ANSW/1=x") << c.name;
  }
}

// Only the members the pages of this run have shown are served: never the encrypted test or
// its settings, and a request for any other name does not reach the shell at all.
TEST_F(WebServerTest, TestResourcesAreOnlyTheMembersThePagesShow) {
  int before = Player.ImageRequests;
  for (std::string name : {"scontent.xml", "settings.xml", "SCONTENT.XML", "content.xml",
                           "other.gif", "pic.gif%2F..%2Fscontent.xml", "./scontent.xml", ""}) {
    EXPECT_EQ(Send(Get("/res/test/" + name)).Status, 404) << name;
  }
  EXPECT_EQ(Player.ImageRequests, before);
  EXPECT_EQ(Server.OpenDialogs(), 0u);
  // The page shows pic.gif; the member lookup ignores case, so the request may too.
  EXPECT_EQ(Send(Get("/res/test/PIC.GIF")).Status, 404);  // the fake's own lookup is exact
  EXPECT_EQ(Player.ImageRequests, before + 1);

  // A member shown by an earlier page of the run stays available (a late image request);
  // dot segments count as the browser resolves them.
  TPrefixes p = DefaultPrefixes();
  Server.ShowHtml("<html><body><img src=\"" + p.TestResource +
                  "/img/./x/../A%20b.gif\"></body></html>");
  Server.ShowHtml("<html><body>none</body></html>");
  before = Player.ImageRequests;
  EXPECT_EQ(Send(Get("/res/test/img/a%20B.gif")).Status, 404);  // reached the shell
  EXPECT_EQ(Send(Get("/res/test/pic.gif")).Status, 200);
  EXPECT_EQ(Player.ImageRequests, before + 2);
  EXPECT_EQ(Send(Get("/res/test/img/x/a%20b.gif")).Status, 404);
  EXPECT_EQ(Player.ImageRequests, before + 2);
}

TEST_F(WebServerTest, AnswersEndModalDialogs) {
  auto sink = std::make_shared<TSink>();
  Server.Subscribe(sink);
  Server.StartClock();
  // Answered only after the clock has ticked twice inside the question.
  boost::asio::steady_timer later(Io, std::chrono::milliseconds(250));
  later.async_wait([&](auto) {
    EXPECT_EQ(Server.Handle(Post("/host/answer", "id=1&answer=maybe")).Status, 400);
    EXPECT_EQ(Server.Handle(Post("/host/answer", "id=1&answer=yes")).Status, 204);
  });
  boost::asio::post(Io, [&] { Server.Handle(Get(Cmd("ask"))); });
  Io.run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Player.Answer, "yes");
  EXPECT_EQ(Player.Page, "asked");
  EXPECT_GE(Player.Ticks, 2);
  EXPECT_TRUE(sink->Has("event: ask\ndata: {\"id\":1,\"caption\":\"Nimbrel\""));
  EXPECT_TRUE(sink->Has("\"icon\":\"question\""));
  EXPECT_TRUE(sink->Has("event: answered\ndata: {\"id\":1}"));
  EXPECT_EQ(Server.OpenDialogs(), 0u);
}

TEST_F(WebServerTest, EventsGoOnReachingTheStreamWhileADialogIsOpen) {
  // A stream that carried the question must still get the clock and a page the shell shows
  // by itself (a time-out behind the close question), and the other tabs the answer.
  auto stream = std::make_shared<TWritingSink>(Io);
  Server.Subscribe(stream);
  Server.StartClock();
  size_t timersBefore = 0;
  boost::asio::steady_timer later(Io, std::chrono::milliseconds(250));
  later.async_wait([&](auto) {
    timersBefore = stream->Count("event: timer\n");
    Server.ShowHtml("<html><body>stop</body></html>");
    Io.poll();
    EXPECT_EQ(stream->Count("event: page\ndata: {\"serial\":" + std::to_string(Server.Serial())),
              1u);
    Server.Handle(Post("/host/answer", "id=1&answer=no"));
  });
  boost::asio::post(Io, [&] { Server.Handle(Post("/host/close", "left=0")); });
  Io.run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(stream->Count("event: ask\n"), 1u);
  EXPECT_GE(timersBefore, 2u);
  EXPECT_EQ(stream->Count("event: answered\n"), 1u);
}

TEST_F(WebServerTest, CommandsWaitWhileADialogIsOpenAndAStreamGetsItAgain) {
  bool checked = false;
  Server.Handle(Get(Cmd("ask")));
  boost::asio::post(Io, [&] {
    // Inside the question: a new event stream sees it, other commands are refused.
    auto late = std::make_shared<TSink>();
    Server.Subscribe(late);
    EXPECT_TRUE(late->Has("event: ask\n"));
    Server.Handle(Get(Cmd("runtest")));
    Server.Handle(Post("/host/close", "left=1"));
    boost::asio::post(Io, [&] {
      EXPECT_EQ(Player.Commands, 1);
      checked = true;
      Server.Handle(Post("/host/answer", "id=1&answer=no"));
    });
  });
  Io.run_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(checked);
  EXPECT_EQ(Player.Answer, "no");
  EXPECT_EQ(Player.Page, "asked");
}

TEST_F(WebServerTest, SaveDialogStartsInTheLastFolder) {
  std::vector<std::optional<std::string>> got;
  auto sink = std::make_shared<TSink>();
  Server.Subscribe(sink);
  struct {
    const char* body;
    std::optional<std::string> path;
  } cases[] = {
      {"id=1&answer=save&path=%2Ftmp%2Fres%2Fivanov", "/tmp/res/ivanov.qlm"},
      {"id=2&answer=save&path=/tmp/res/a.b.qlm", "/tmp/res/a.b.qlm"},
      {"id=3&answer=cancel&path=/tmp/x", std::nullopt},
      {"id=4&answer=save&path=rel.qlm", "/tmp/res/rel.qlm"},
      {"id=5&answer=save&path=/tmp/dir/", std::nullopt},
  };
  for (const auto& c : cases) {
    boost::asio::post(
        Io, [&, body = std::string(c.body)] { Server.Handle(Post("/host/answer", body)); });
    got.push_back(Server.SaveDialog("Ivanov.qlm", ".qlm", "*.qlm|*.qlm"));
  }
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(got[i], cases[i].path) << i;
  EXPECT_TRUE(sink->Has("\"folder\":\"/home/taker\",\"name\":\"Ivanov.qlm\""));
  EXPECT_TRUE(sink->Has("\"id\":2,\"caption\":\"Nimbrel\",\"folder\":\"/tmp/res\""));
}

// The attack: a save dialog answered with the name of an existing file replaced it without a
// word. Now the dialog asks, with No (keep the file) at hand, and No goes back to the dialog.
TEST_F(WebServerTest, SaveDialogAsksBeforeReplacingAFile) {
  std::string dir = ::testing::TempDir() + "nimbrel-save-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ivanov.qlm") << "kept";
  std::filesystem::create_directories(dir + "/folder.qlm");
  auto sink = std::make_shared<TSink>();
  Server.Subscribe(sink);
  struct {
    std::string path;
    std::vector<std::string> answers;  // to the questions, in turn
    std::optional<std::string> chosen;
  } cases[] = {
      {dir + "/new.qlm", {}, dir + "/new.qlm"},
      {dir + "/ivanov", {"yes"}, dir + "/ivanov.qlm"},
      // No, then the dialog again, with the name; then a new name, then the old one and Yes.
      {dir + "/ivanov.qlm", {"no", "save:" + dir + "/other.qlm"}, dir + "/other.qlm"},
      {dir + "/ivanov.qlm", {"no", "save:" + dir + "/ivanov.qlm", "yes"}, dir + "/ivanov.qlm"},
      {dir + "/ivanov.qlm", {"no", "cancel"}, std::nullopt},
      // A folder is no file to replace (writing fails with its own message).
      {dir + "/folder.qlm", {}, dir + "/folder.qlm"},
  };
  for (const auto& c : cases) {
    size_t first = sink->Frames.size();
    uint64_t id = 0;
    auto answer = [&](const std::string& body) {
      boost::asio::post(Io, [this, body] { Server.Handle(Post("/host/answer", body)); });
    };
    // The dialog's first answer, then one per question or dialog the server opens.
    std::vector<std::string> steps = {"save:" + c.path};
    steps.insert(steps.end(), c.answers.begin(), c.answers.end());
    size_t step = 0;
    // Each answer goes to the dialog or question whose event has just gone out.
    std::function<void()> next = [&] {
      const std::string& f = sink->Frames.back();
      if (step >= steps.size() || (f.rfind("event: ask", 0) && f.rfind("event: save", 0))) return;
      id = std::stoull(f.substr(f.find("\"id\":") + 5));
      std::string s = steps[step++];
      answer("id=" + std::to_string(id) +
             "&answer=" + (s.rfind("save:", 0) == 0 ? "save&path=" + s.substr(5) : s));
    };
    sink->OnFrame = next;
    std::optional<std::string> got = Server.SaveDialog("Ivanov.qlm", ".qlm", "*.qlm|*.qlm");
    sink->OnFrame = nullptr;
    EXPECT_EQ(got, c.chosen) << c.path;
    EXPECT_EQ(step, steps.size()) << c.path;
    size_t asked =
        std::count_if(sink->Frames.begin() + first, sink->Frames.end(),
                      [](const std::string& f) { return f.rfind("event: ask", 0) == 0; });
    EXPECT_EQ(asked, static_cast<size_t>(std::count(c.answers.begin(), c.answers.end(), "yes") +
                                         std::count(c.answers.begin(), c.answers.end(), "no")))
        << c.path;
  }
  EXPECT_TRUE(
      sink->Has("\"text\":\"Файл «ivanov.qlm» уже существует.\\r\\nЗаменить его?\","
                "\"icon\":\"warning\""));
  // Back in the dialog after No: the folder and the name just chosen.
  EXPECT_TRUE(sink->Has("\"folder\":" + JsonString(dir) + ",\"name\":\"ivanov.qlm\""));
  std::ifstream in(dir + "/ivanov.qlm");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  std::filesystem::remove_all(dir);
}

TEST_F(WebServerTest, CloseStoresThePlacementAndEndsWhenAllowed) {
  bool ended = false;
  Server.OnEnd = [&] { ended = true; };
  Send(Post("/host/close", "left=10&top=-20&width=800&height=600&maximized=0"), {"id=1&answer=no"});
  EXPECT_FALSE(ended);
  TWindowPlacement p = Server.WindowPlacement();
  EXPECT_EQ(p.Left, 10);
  EXPECT_EQ(p.Top, -20);
  EXPECT_EQ(p.Width, 800);
  EXPECT_FALSE(p.Maximized);

  auto sink = std::make_shared<TSink>();
  Server.Subscribe(sink);
  Send(Post("/host/close", "left=0&top=0&width=1920&height=1080&maximized=1"), {"id=2&answer=yes"});
  EXPECT_TRUE(ended);
  EXPECT_TRUE(Server.WindowPlacement().Maximized);
  EXPECT_TRUE(sink->Has("event: closed\n"));
  // Nothing reaches the shell any more.
  Send(Get(Cmd("runtest")));
  EXPECT_EQ(Player.Commands, 0);
}

TEST_F(WebServerTest, ForcedCloseAnswersTheOpenQuestionFirst) {
  bool ended = false;
  Server.OnEnd = [&] { ended = true; };
  Server.Handle(Get(Cmd("ask")));
  boost::asio::post(Io, [&] { Server.RequestForcedClose(); });
  Io.poll();
  EXPECT_EQ(Player.Answer, "no");
  EXPECT_TRUE(Player.Forced);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(Server.AskYesNo("again?", TMessageIcon::Question));
}

TEST_F(WebServerTest, ASignalDuringTheCloseQuestionStillClosesByForce) {
  // The shell's question about unsaved results: "No" still lets the window close, but
  // the signal's close must keep the results.
  struct TAllowsAfterAsking : TFakePlayer {
    using TFakePlayer::TFakePlayer;
    bool CloseQuery() override {
      Answer = Host.AskYesNo("Сохранить результаты?", TMessageIcon::Question) ? "yes" : "no";
      return true;
    }
  } player(Server);
  Server.SetClient(&player);
  int ended = 0;
  Server.OnEnd = [&] { ++ended; };
  Server.Handle(Post("/host/close", "left=0&top=0&width=800&height=600&maximized=0"));
  boost::asio::post(Io, [&] { Server.RequestForcedClose(); });
  Io.poll();
  EXPECT_EQ(player.Answer, "no");
  EXPECT_TRUE(player.Forced);
  EXPECT_EQ(ended, 1);
}

TEST_F(WebServerTest, FailuresReachTheErrorBoxAndOpenTargetIsFiltered) {
  auto sink = std::make_shared<TSink>();
  Server.Subscribe(sink);
  Send(Get(Cmd("fail")));
  EXPECT_TRUE(sink->Has("\"kind\":\"error\""));
  EXPECT_EQ(Server.OpenDialogs(), 1u);
  Send(Post("/host/answer", "id=1&answer=ok"));
  EXPECT_EQ(Server.OpenDialogs(), 0u);

  std::vector<std::string> opened;
  Server.OnOpenTarget = [&](const std::string& t) { opened.push_back(t); };
  for (std::string t :
       {"http://a.example/", "HTTPS://b.example/", "mailto:x@example.invalid", "file:///etc/passwd",
        "javascript:alert(1)", "-x", "/usr/bin/id", "http://a.example/\nx", "ftp://c.example/"})
    Server.OpenTarget(t);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://a.example/", "HTTPS://b.example/",
                                              "mailto:x@example.invalid"}));

  // Links that leave the player reach the shell only when the page offers them.
  Player.Clicks.clear();
  auto serial = [&] { return std::to_string(Server.Serial()); };
  Send(Post("/host/link", "serial=" + serial() + "&target=https://evil.example/"));
  Send(Post("/host/link", "serial=0&target=mailto:author@example.invalid"));
  Send(Post("/host/link", "serial=" + serial() + "&target=mailto:author@example.invalid"));
  EXPECT_EQ(Player.Clicks, std::vector<std::string>{"mailto:author@example.invalid"});
}

TEST_F(WebServerTest, EachPathTakesItsMethodsOnly) {
  struct {
    std::string method, target;
    int status;
    std::string allow;
  } cases[] = {
      {"POST", "/view", 405, "GET"},
      {"PUT", "/cmd/1/runtest", 405, "GET, POST"},
      {"DELETE", "/res/test/pic.gif", 405, "GET"},
      {"POST", "/res/sys/timer.gif", 405, "GET"},
      {"POST", "/_host/host.js", 405, "GET"},
      {"POST", "/events", 405, "GET"},
      {"GET", "/host/answer", 405, "POST"},
      {"GET", "/host/close", 405, "POST"},
      {"GET", "/host/link", 405, "POST"},
      {"POST", "/startbtn_gif", 405, "GET"},
      {"HEAD", "/view", 405, "GET"},
      {"POST", "/", 404, ""},
      {"GET", "/_host/other.js", 404, ""},
      {"GET", "/a/b", 404, ""},
  };
  for (const auto& c : cases) {
    THttpRequest r = c.method == "GET" ? Get(c.target) : Post(c.target, "");
    r.Method = c.method;
    THttpResponse res = Send(r);
    EXPECT_EQ(res.Status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res.Header("Allow"), c.allow) << c.method << " " << c.target;
    EXPECT_EQ(res.Header("Cache-Control"), "no-store") << c.method << " " << c.target;
  }
  // None of them reached the shell, not even the closing one.
  EXPECT_EQ(Player.Commands, 0);
  EXPECT_EQ(Player.ImageRequests, 0);
  EXPECT_EQ(Server.OpenDialogs(), 0u);
  EXPECT_EQ(Player.Page, "head");
}

TEST_F(WebServerTest, TheForcedCloseCannotAsk) {
  // A shell that asks during the forced close gets No and Cancel at once; no dialog
  // reaches the browser and nothing waits for a test taker who is gone.
  struct TAsksWhenForced : TFakePlayer {
    using TFakePlayer::TFakePlayer;
    std::vector<std::string> Got;
    void ForcedClose() override {
      Forced = true;
      Got.push_back(Host.AskYesNo("Сохранить результаты?", TMessageIcon::Question) ? "yes" : "no");
      Host.Inform("saved");
      Got.push_back(Host.SaveDialog("Ivanov.qlm", ".qlm", "*.qlm|*.qlm").value_or("cancel"));
    }
  } player(Server);
  Server.SetClient(&player);
  auto sink = std::make_shared<TSink>();
  Server.Subscribe(sink);
  bool ended = false;
  Server.OnEnd = [&] { ended = true; };
  // Were a dialog to open, a second signal answers it, so that the test ends anyway.
  boost::asio::steady_timer rescue(Io);
  std::function<void()> again = [&] {
    rescue.expires_after(std::chrono::milliseconds(300));
    rescue.async_wait([&](auto ec) {
      if (ec || ended) return;
      Server.RequestForcedClose();
      again();
    });
  };
  again();
  boost::asio::post(Io, [&] { Server.RequestForcedClose(); });
  Io.run_one();
  EXPECT_TRUE(player.Forced);
  EXPECT_EQ(player.Got, (std::vector<std::string>{"no", "cancel"}));
  EXPECT_TRUE(ended);
  for (const char* event : {"event: ask\n", "event: message\n", "event: save\n"})
    EXPECT_FALSE(sink->Has(event)) << event;
}

TEST_F(WebServerTest, CommandsFromAnotherPortOfTheSameSiteAreRefused) {
  // A page served on another port of 127.0.0.1 is the same site: the cookie comes along
  // with its image or link, and a GET carries no Origin. Only Sec-Fetch-Site tells.
  struct {
    std::string method, target, site;
    int status;
  } cases[] = {
      {"GET", "/cmd/1/runtest", "same-site", 403},
      {"GET", "/cmd/1/runtest", "cross-site", 403},
      {"GET", "/cmd/1/testinput?CMD/NEXT=1", "same-site", 403},
      {"POST", "/host/close", "same-site", 403},
      {"POST", "/host/answer", "cross-site", 403},
      {"POST", "/host/link", "same-site", 403},
      // Reading is harmless (the other page cannot see the answer) and stays open.
      {"GET", "/res/test/pic.gif", "same-site", 200},
      {"GET", "/view", "none", 200},
  };
  for (const auto& c : cases) {
    THttpRequest r = c.method == "GET" ? Get(c.target) : Post(c.target, "id=1&answer=ok");
    r.FetchSite = c.site;
    EXPECT_EQ(Send(r).Status, c.status) << c.method << " " << c.target << " " << c.site;
  }
  EXPECT_EQ(Player.Commands, 0);
  EXPECT_EQ(Player.Page, "head");
  // Our own pages, the address bar, and clients that send no Sec-Fetch-Site at all.
  for (std::string site : {"same-origin", "none", ""}) {
    THttpRequest r = Get(Cmd("runtest"));
    r.FetchSite = site;
    EXPECT_EQ(Send(r).Status, 303) << site;
  }
  EXPECT_EQ(Player.Commands, 1);
}
