#include "host/WebHost.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "tests/host/FakePlayer.h"
#include "tests/host/HttpClient.h"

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

  fake::TFakePlayer player(host);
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
  EXPECT_EQ(host.WindowPlacement().Width, 700);
  std::string rest;
  boost::system::error_code ec;
  boost::asio::read(events, boost::asio::dynamic_buffer(rest), ec);
  EXPECT_NE((stream + rest).find("event: closed"), std::string::npos);
  EXPECT_EQ(player.Commands, 2);
}
