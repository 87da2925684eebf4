#include "host/WebHost.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "tests/host/FakePlayer.h"
#include "tests/host/HttpClient.h"
#include "tools/player/Options.h"

using namespace nimbrel;

TEST(WebHostOptions, PortAndNoBrowser) {
  const char* a[] = {"nimbrel", "--port", "8123", "--no-browser"};
  TWebHostOptions o = ParseWebHostOptions(4, a);
  EXPECT_EQ(o.Port, 8123);
  EXPECT_TRUE(o.NoBrowser);
  const char* b[] = {"nimbrel", "--port=0"};
  EXPECT_EQ(ParseWebHostOptions(2, b).Port, 0);
  EXPECT_FALSE(ParseWebHostOptions(1, b).NoBrowser);
  for (const char* bad : {"--port=x", "--port=70000", "--port=", "--verbose", "test.xtf"}) {
    const char* c[] = {"nimbrel", bad};
    EXPECT_THROW(ParseWebHostOptions(2, c), std::runtime_error) << bad;
  }
  const char* d[] = {"nimbrel", "--port"};
  EXPECT_THROW(ParseWebHostOptions(2, d), std::runtime_error);
}

TEST(WebHost, PageTurnsOverLoopback) {
  TWebHostOptions options;
  options.NoBrowser = true;
  options.PrintUrl = false;
  options.HandleSignals = false;
  TWebHost host(options);
  ASSERT_NE(host.Port(), 0);
  std::string url = host.Url();
  ASSERT_EQ(url.find("http://127.0.0.1:" + std::to_string(host.Port()) + "/?token="), 0u);
  std::string token = url.substr(url.find("token=") + 6);
  EXPECT_GE(token.size(), 32u);

  fake::TFakePlayer player(host.Window());
  player.AskOnClose = false;
  int rc = -1;
  std::thread loop([&] { rc = host.Run(player); });
  struct TJoin {
    TWebHost& Host;
    std::thread& Loop;
    ~TJoin() {
      if (Loop.joinable()) {
        Host.Stop();
        Loop.join();
      }
    }
  } join{host, loop};

  fake::THttpClient client("127.0.0.1", host.Port());
  EXPECT_EQ(client.Request("GET", "/view").Status, 403);
  EXPECT_EQ(client.Login(token).Status, 303);
  ASSERT_FALSE(client.Cookie.empty());

  // The event stream on a connection of its own: a tick arrives within a second or so.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket events(io);
  boost::asio::ip::tcp::resolver resolver(io);
  boost::asio::connect(events, resolver.resolve("127.0.0.1", std::to_string(host.Port())));
  std::string head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.Port()) +
                     "\r\nCookie: " + client.Cookie + "\r\n\r\n";
  boost::asio::write(events, boost::asio::buffer(head));
  std::string stream;
  boost::asio::read_until(events, boost::asio::dynamic_buffer(stream), "event: timer");
  EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(stream.find("event: page\ndata: {\"serial\":1}"), std::string::npos);

  std::string view = client.Request("GET", "/view").Body;
  EXPECT_NE(view.find("<h2 id=\"page\">head</h2>"), std::string::npos);
  EXPECT_EQ(client.Request("GET", "/cmd/1/runtest").Status, 303);
  view = client.Request("GET", "/view").Body;
  ASSERT_NE(view.find("action=\"/cmd/2/testinput\""), std::string::npos);
  auto reply = client.Request("POST", "/cmd/2/testinput", "ANSW%2F0%2F0=a+b&CMD%2FNEXT=1",
                              "http://127.0.0.1:" + std::to_string(host.Port()));
  EXPECT_EQ(reply.Status, 303);
  EXPECT_EQ(reply.Location, "/view");
  view = client.Request("GET", "/view").Body;
  EXPECT_NE(view.find("<p id=\"fields\">ANSW/0/0=a b | CMD/NEXT=1</p>"), std::string::npos);
  EXPECT_EQ(client.Request("GET", "/res/test/pic.gif").ContentType, "image/gif");

  // A body over 1 MiB is refused before it reaches the shell.
  EXPECT_EQ(client.Request("POST", "/cmd/3/testinput", std::string(1024 * 1024 + 10, 'x')).Status,
            413);
  client.Close();
  fake::THttpClient other("127.0.0.1", host.Port());
  other.Cookie = client.Cookie;
  other.HostHeader = "attacker.example:" + std::to_string(host.Port());
  EXPECT_EQ(other.Request("GET", "/view").Status, 403);
  other.HostHeader.clear();
  EXPECT_NE(other.Request("GET", "/view").Body.find("<p id=\"commands\">2</p>"), std::string::npos);

  EXPECT_EQ(
      other.Request("POST", "/host/close", "left=5&top=6&width=700&height=500&maximized=0").Status,
      204);
  loop.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(host.Window().WindowPlacement().Width, 700);
  std::string rest;
  boost::system::error_code ec;
  boost::asio::read(events, boost::asio::dynamic_buffer(rest), ec);
  EXPECT_NE((stream + rest).find("event: closed"), std::string::npos);
  EXPECT_EQ(player.Commands, 2);
}

namespace {

// A web host over the stand-in player, its loop on a thread of its own.
struct TRunningHost {
  explicit TRunningHost(TWebHostOptions options = Quiet()) : Host(options), Player(Host.Window()) {
    Player.AskOnClose = false;
    Loop = std::thread([this] { Rc = Host.Run(Player); });
    std::string url = Host.Url();
    Token = url.substr(url.find("token=") + 6);
  }
  ~TRunningHost() {
    if (Loop.joinable()) {
      Host.Stop();
      Loop.join();
    }
  }
  static TWebHostOptions Quiet() {
    TWebHostOptions o;
    o.NoBrowser = true;
    o.PrintUrl = false;
    o.HandleSignals = false;
    return o;
  }
  boost::asio::ip::tcp::socket Connect() {
    boost::asio::ip::tcp::socket s(Io);
    s.connect({boost::asio::ip::make_address_v4("127.0.0.1"), Host.Port()});
    return s;
  }
  // The bytes, then everything the host answers until it closes the connection.
  std::string Raw(const std::string& bytes) {
    auto s = Connect();
    boost::asio::write(s, boost::asio::buffer(bytes));
    std::string reply;
    boost::system::error_code ec;
    boost::asio::read(s, boost::asio::dynamic_buffer(reply), ec);
    return reply;
  }

  boost::asio::io_context Io;
  TWebHost Host;
  fake::TFakePlayer Player;
  std::thread Loop;
  std::string Token;
  int Rc = -1;
};

// Whether the host has closed its end of the connection within a few seconds.
bool ClosedByHost(boost::asio::ip::tcp::socket& s, int waitMs = 5000) {
  pollfd p{s.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, waitMs) != 1) return false;
  char c;
  boost::system::error_code ec;
  s.read_some(boost::asio::buffer(&c, 1), ec);
  return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
}

}  // namespace

TEST(WebHost, RequestsTheParserRefusesAreAnsweredWithTheSecurityHeaders) {
  TRunningHost h;
  std::string host = "Host: 127.0.0.1:" + std::to_string(h.Host.Port()) + "\r\n";
  struct {
    std::string request;
    std::string status;
  } cases[] = {
      {"NOT A REQUEST\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /view HTTP/1.1\r\n" + host + "Bad Header\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /view HTTP/1.1\r\n" + host + "Content-Length: x\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /view HTTP/1.1\r\n" + host + "X-Long: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 431 "},
      {"POST /cmd/1/testinput HTTP/1.1\r\n" + host + "Content-Length: 2000000\r\n\r\nCMD/NEXT=1",
       "HTTP/1.1 413 "},
  };
  for (const auto& c : cases) {
    std::string reply = h.Raw(c.request);
    std::string what = c.request.substr(0, 40);
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << what << "\n" << reply.substr(0, 200);
    for (const char* header : {"X-Content-Type-Options: nosniff\r\n", "Cache-Control: no-store\r\n",
                               "Content-Security-Policy: default-src 'self'"})
      EXPECT_NE(reply.find(header), std::string::npos) << what << " " << header;
  }
  // The host goes on serving, and nothing reached the shell.
  fake::THttpClient client("127.0.0.1", h.Host.Port());
  EXPECT_EQ(client.Login(h.Token).Status, 303);
  EXPECT_EQ(client.Request("GET", "/view").Status, 200);
  EXPECT_EQ(h.Player.Commands, 0);
}

TEST(WebHost, IdleConnectionsGiveWayAtTheLimit) {
  TWebHostOptions options = TRunningHost::Quiet();
  options.MaxConnections = 4;
  TRunningHost h(options);
  // An event stream is never the one that gives way.
  auto stream = h.Connect();
  std::string head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(h.Host.Port()) +
                     "\r\nCookie: nimbrel-" + std::to_string(h.Host.Port()) + "=" + h.Token +
                     "\r\n\r\n";
  boost::asio::write(stream, boost::asio::buffer(head));
  std::string events;
  boost::asio::read_until(stream, boost::asio::dynamic_buffer(events), "event: page");

  // Connections that never send a request (or send it slowly) fill the limit.
  std::vector<boost::asio::ip::tcp::socket> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(h.Connect());
    if (i % 2) boost::asio::write(idle.back(), boost::asio::buffer(std::string("GET /vi")));
  }
  fake::THttpClient client("127.0.0.1", h.Host.Port());
  EXPECT_EQ(client.Login(h.Token).Status, 303);
  EXPECT_EQ(client.Request("GET", "/view").Status, 200);
  // Stream + 3 idle filled the limit; the next three idle ones and the client's each
  // pushed out the oldest idle one.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(ClosedByHost(idle[i])) << i;
  for (int i = 4; i < 6; ++i)
    EXPECT_FALSE(ClosedByHost(idle[i], 0)) << i;
  EXPECT_FALSE(ClosedByHost(stream, 0));
}

TEST(WebHost, SignalsCloseWithoutAsking) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TWebHostOptions options = TRunningHost::Quiet();
    options.HandleSignals = true;
    TRunningHost h(options);
    h.Player.AskOnClose = true;  // a close by the test taker would ask; a signal does not
    fake::THttpClient client("127.0.0.1", h.Host.Port());
    ASSERT_EQ(client.Login(h.Token).Status, 303);  // the loop runs, the signals are handled
    ::kill(::getpid(), signal);
    h.Loop.join();
    EXPECT_EQ(h.Rc, 0) << signal;
    EXPECT_TRUE(h.Player.Forced) << signal;
  }
}
