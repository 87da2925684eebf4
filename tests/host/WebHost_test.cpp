#include "host/WebHost.h"
#include "host/HttpRequest.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "host/Responses.h"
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

// The head the transport writes by hand is the one Beast's serializer writes for the same
// response: every kind of response the server gives, kept open and closed after it.
TEST(WebHost, ResponsesAreWrittenAsBeastWritesThem) {
  namespace http = boost::beast::http;
  web::THttpResponse cookie = web::SeeOther("/view");
  cookie.Headers.emplace_back("Set-Cookie", "nimbrel-1=t; HttpOnly; SameSite=Strict; Path=/");
  web::THttpResponse teapot = web::PlainText(418, "short and stout\n");
  // Fields of one name given apart.
  web::THttpResponse repeated = web::Content("text/plain", "x");
  repeated.Headers.emplace_back("Set-Cookie", "a=1");
  repeated.Headers.emplace_back("Vary", "Origin");
  repeated.Headers.emplace_back("set-cookie", "b=2");
  const std::vector<std::pair<const char*, web::THttpResponse>> responses = {
      {"a page", web::Content("text/html; charset=utf-8", "<html>\u00e9</html>")},
      {"an empty body", web::Content("text/plain", "")},
      {"no content", web::NoContent()},
      {"a redirect with a cookie", cookie},
      {"a forwarding page", web::ForwardPage("/view")},
      {"no token", web::NoTokenPage()},
      {"forbidden", web::Forbidden()},
      {"not found", web::NotFound()},
      {"not allowed", web::MethodNotAllowed("GET, POST")},
      {"too large", web::Refusal(413, "Payload Too Large")},
      {"head too large", web::Refusal(431, "Request Header Fields Too Large")},
      {"not implemented", web::Refusal(501, "Not Implemented")},
      {"an internal error", web::InternalError()},
      {"a status without a common use", teapot},
      {"fields of one name given apart", repeated},
  };
  for (const auto& [name, response] : responses) {
    for (bool keepAlive : {true, false}) {
      SCOPED_TRACE(std::string(name) + (keepAlive ? ", kept open" : ", closed"));
      web::THttpResponse r = response;
      web::AddSecurityHeaders(r);
      http::response<http::string_body> res;
      res.version(11);
      res.result(static_cast<unsigned>(r.Status));
      res.set(http::field::server, "Nimbrel");
      for (auto& [field, value] : r.Headers)
        res.insert(field, value);
      res.body() = r.Body;
      res.keep_alive(keepAlive);
      res.prepare_payload();
      std::ostringstream beast;
      beast << res;
      EXPECT_EQ(web::ResponseHead(r, keepAlive) + r.Body, beast.str());
    }
  }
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

// Whether the host has closed its end of the connection within a few seconds (whatever it
// sent before is read and dropped).
bool ClosedByHost(boost::asio::ip::tcp::socket& s, int waitMs = 5000) {
  for (;;) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) return false;
    char c[4096];
    boost::system::error_code ec;
    s.read_some(boost::asio::buffer(c), ec);
    if (ec) return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }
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
    // Once the loop has ended, a signal does what it does by default again: nothing is left
    // to close, and a swallowed SIGTERM would keep the process alive.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

// A head that two readers could take differently never reaches the shell: a second Host,
// Origin, Cookie or Content-Length is refused (400), a transfer coding other than one
// "chunked" is not implemented (501). The socket and ReadRequest (the fuzzers' way in)
// agree on every case.
TEST(WebHost, AmbiguousHeadsAreRefused) {
  TRunningHost h;
  std::string port = std::to_string(h.Host.Port());
  std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  std::string cookie = "Cookie: nimbrel-" + port + "=" + h.Token + "\r\n";
  std::string origin = "Origin: http://127.0.0.1:" + port + "\r\n";
  std::string post = "POST /cmd/1/runtest HTTP/1.1\r\n" + host + cookie + origin;
  struct {
    std::string request;
    int status;
  } cases[] = {
      {"GET /view HTTP/1.1\r\n" + host + host + cookie + "\r\n", 400},
      {"GET /view HTTP/1.1\r\n" + host + "Host: attacker.example\r\n" + cookie + "\r\n", 400},
      {"GET /view HTTP/1.1\r\n" + host + cookie + "Cookie: a=b\r\n\r\n", 400},
      {post + "Origin: http://attacker.example\r\nContent-Length: 0\r\n\r\n", 400},
      {post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\na=1", 400},
      {post + "Transfer-Encoding: chunked, identity\r\n\r\n3\r\na=1\r\n0\r\n\r\n", 501},
      {post + "Transfer-Encoding: xchunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n", 501},
      {post + "Transfer-Encoding: identity\r\n\r\n", 501},
      {post + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n", 501},
      {post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", 400},
      // What is taken: one chunked coding (any letter case), one of each header.
      {post + "Transfer-Encoding: Chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n", 303},
      {"GET /view HTTP/1.1\r\n" + host + cookie + "\r\n", 200},
  };
  int taken = 0;
  for (const auto& c : cases) {
    std::string what = c.request.substr(c.request.find("\r\n") + 2, 120);
    web::TParsedRequest parsed = web::ReadRequest(c.request);
    bool refused = c.status == 400 || c.status == 501;
    EXPECT_EQ(parsed.Status, refused ? c.status : 0) << what;
    std::string bytes = c.request;
    if (!refused) {
      EXPECT_EQ(parsed.Used, c.request.size()) << what;
      // Keep-alive requests: a second one that closes lets Raw read to the end.
      bytes += "GET /favicon.ico HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n";
      taken += c.request.rfind("POST", 0) == 0;
    }
    std::string reply = h.Raw(bytes);
    EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u)
        << what << "\n"
        << reply.substr(0, 200);
    EXPECT_NE(reply.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << what;
  }
  // Only the accepted post reached the shell (as the runtest command), once the loop ran.
  fake::THttpClient client("127.0.0.1", h.Host.Port());
  ASSERT_EQ(client.Login(h.Token).Status, 303);
  client.Request("GET", "/view");
  EXPECT_EQ(h.Player.Commands, taken);
  // An incomplete request is no request yet.
  EXPECT_EQ(web::ReadRequest("GET /view HTTP/1.1\r\n" + host).Status, -1);
  EXPECT_EQ(web::ReadRequest(post + "Content-Length: 5\r\n\r\nab").Status, -1);
}

// A form's post is taken however it arrives: its head or body cut anywhere, the body with the
// head or after it, in chunks, or with the next request behind it. Each post reaches the shell
// with its fields.
TEST(WebHost, BodiesAreTakenHoweverTheyArrive) {
  TRunningHost h;
  const std::string port = std::to_string(h.Host.Port());
  fake::THttpClient client("127.0.0.1", h.Host.Port());
  ASSERT_EQ(client.Login(h.Token).Status, 303);
  ASSERT_EQ(client.Request("GET", "/cmd/1/runtest").Status, 303);
  const std::string head = "Host: 127.0.0.1:" + port + "\r\nCookie: nimbrel-" + port + "=" +
                           h.Token + "\r\nOrigin: http://127.0.0.1:" + port +
                           "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const std::string next = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nCookie: nimbrel-" + port + "=" + h.Token +
                           "\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* What;
    bool Chunked;
    std::vector<int> Cuts;  // where the bytes are cut into writes, from the body's start
    bool Pipelined;
  };
  const Case cases[] = {
      {"with the head", false, {}, false},
      {"the head cut in two", false, {-40}, false},
      {"the head cut before its last line end", false, {-2}, false},
      {"the head cut, then the body cut", false, {-30, 5}, false},
      {"after the head", false, {0}, false},
      {"cut in the middle", false, {9}, false},
      {"cut twice", false, {1, 20}, false},
      {"in chunks, whole", true, {}, false},
      {"in chunks, cut in a chunk's size", true, {1}, false},
      {"in chunks, cut in the data", true, {12}, false},
      {"with the next request behind it", false, {}, true},
      {"in chunks, with the next request behind it", true, {}, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string view = client.Request("GET", "/view").Body;
    const size_t at = view.find("action=\"/cmd/");
    ASSERT_NE(at, std::string::npos) << c.What;
    const std::string serial = view.substr(at + 13, view.find('/', at + 13) - at - 13);
    const std::string fields = "ANSW%2F0%2F0=case+" + std::to_string(++i) + "&CMD%2FNEXT=1";
    std::string body = fields;
    if (c.Chunked) {
      std::ostringstream hex;
      hex << std::hex << fields.size();
      body = hex.str() + "\r\n" + fields + "\r\n0\r\n\r\n";
    }
    const std::string start =
        "POST /cmd/" + serial + "/testinput HTTP/1.1\r\n" + head +
        (c.Chunked ? "Transfer-Encoding: chunked\r\n"
                   : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
        (c.Pipelined ? "" : "Connection: close\r\n") + "\r\n";
    const std::string bytes = start + body + (c.Pipelined ? next : "");
    auto s = h.Connect();
    s.set_option(boost::asio::ip::tcp::no_delay(true));
    size_t from = 0;
    for (int cut : c.Cuts) {
      const size_t to = static_cast<size_t>(static_cast<int>(start.size()) + cut);
      boost::asio::write(s, boost::asio::buffer(bytes.data() + from, to - from));
      from = to;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    boost::asio::write(s, boost::asio::buffer(bytes.data() + from, bytes.size() - from));
    std::string reply;
    boost::system::error_code ec;
    boost::asio::read(s, boost::asio::dynamic_buffer(reply), ec);
    EXPECT_EQ(reply.rfind("HTTP/1.1 303 ", 0), 0u) << c.What << "\n" << reply.substr(0, 200);
    if (c.Pipelined) {
      EXPECT_NE(reply.find("HTTP/1.1 204 "), std::string::npos) << c.What;
    }
    EXPECT_NE(
        client.Request("GET", "/view")
            .Body.find("<p id=\"fields\">ANSW/0/0=case " + std::to_string(i) + " | CMD/NEXT=1</p>"),
        std::string::npos)
        << c.What;
  }
  EXPECT_EQ(h.Player.Commands, 1 + i);
  // A head that comes in two parts is checked whole: what the second part repeats is refused.
  const std::string post = "POST /cmd/1/testinput HTTP/1.1\r\n" + head;
  for (const std::string& repeated :
       {std::string("Content-Length: 3\r\n"), "Host: 127.0.0.1:" + port + "\r\n"}) {
    auto s = h.Connect();
    s.set_option(boost::asio::ip::tcp::no_delay(true));
    boost::asio::write(s, boost::asio::buffer(post + "Connection: close\r\nContent-Length: 3\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    boost::asio::write(s, boost::asio::buffer(repeated + "\r\na=1"));
    std::string reply;
    boost::system::error_code ec;
    boost::asio::read(s, boost::asio::dynamic_buffer(reply), ec);
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << repeated << "\n" << reply.substr(0, 200);
  }
  EXPECT_EQ(h.Player.Commands, 1 + i);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers make every step of the host several times slower: a quarter of the rate.
constexpr int kFloodPer10ms = 10;
#else
constexpr int kFloodPer10ms = 40;
#endif

// Raises the descriptor limit as far as the hard limit allows; returns the soft limit.
rlim_t RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Connections of an attacker without the cookie: each sends nothing, half a head, or a whole
// request, and stays open until it is pushed out of the flood (at most KEEP at once).
class TFlood {
 public:
  TFlood(uint16_t port, size_t keep) : Port_(port), Keep_(keep) {}
  // One more connection; false when none could be made.
  bool Open() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return false;
    }
    static const std::string kinds[] = {
        "", "GET /view HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ",
        "GET /view HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port_) + "\r\n\r\n"};
    const std::string& bytes = kinds[Made % 3];
    // The connect of a loopback socket completes at once unless the backlog is full.
    if (!bytes.empty()) [[maybe_unused]]
      auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    Open_.push_back(fd);
    ++Made;
    while (Open_.size() > Keep_) {
      ::close(Open_.front());
      Open_.pop_front();
    }
    return true;
  }
  ~TFlood() {
    for (int fd : Open_)
      ::close(fd);
  }
  size_t Made = 0;

 private:
  uint16_t Port_;
  size_t Keep_;
  std::deque<int> Open_;
};

}  // namespace

// The test taker's own requests keep working while an attacker without the cookie opens
// 1,000 connections at once and then 4,000 a second, and while 64 event streams with the
// cookie are open: anonymous and idle connections give way first, event streams have a small
// limit of their own.
TEST(WebHost, TheTestTakerIsServedUnderAFlood) {
  ASSERT_GE(RaiseDescriptorLimit(), 2500u) << "too few descriptors for the flood";
  TRunningHost h;
  uint16_t port = h.Host.Port();
  fake::THttpClient taker("127.0.0.1", port);
  taker.Timeout = std::chrono::seconds(10);
  ASSERT_EQ(taker.Login(h.Token).Status, 303);

  // 64 event streams with the cookie: only the newest few stay, the rest are closed.
  std::string streamHead = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nCookie: " + taker.Cookie + "\r\n\r\n";
  std::vector<boost::asio::ip::tcp::socket> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(h.Connect());
    boost::asio::write(streams.back(), boost::asio::buffer(streamHead));
  }
  std::string events;
  boost::asio::read_until(streams.back(), boost::asio::dynamic_buffer(events), "event: page");
  int open = 0;
  for (auto& s : streams)
    open += !ClosedByHost(s, 200);
  EXPECT_EQ(open, 8);

  // The test taker's requests: on the kept connection, and on new ones as a browser opens them.
  int asked = 0, served = 0;
  double slowest = 0;
  auto request = [&](bool fresh) {
    ++asked;
    auto begin = std::chrono::steady_clock::now();
    try {
      fake::THttpClient other("127.0.0.1", port);
      other.Timeout = std::chrono::seconds(10);
      other.Cookie = taker.Cookie;
      auto& client = fresh ? other : taker;
      if (client.Request("GET", "/view").Status == 200) ++served;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "request " << asked << ": " << e.what();
    }
    slowest = std::max(
        slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  };

  std::atomic<bool> stop = false;
  std::atomic<size_t> made = 0;
  std::atomic<int> phase = 0;
  std::thread attacker([&] {
    TFlood flood(port, 1000);
    // 1,000 at once.
    for (int i = 0; i < 1000; ++i)
      flood.Open();
    made = flood.Made;
    phase = 1;
    // Then 4,000 a second, in steps of 10 ms, for as long as the test taker asks.
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      for (int i = 0; i < kFloodPer10ms; ++i)
        flood.Open();
      made = flood.Made;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  while (phase == 0)
    std::this_thread::yield();
  for (int i = 0; i < 10; ++i)
    request(i % 2 == 1);
  size_t before = made;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) {
    request(i % 2 == 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  attacker.join();
  std::printf(
      "flood: %zu connections, %.0f a second while the test taker asked; %d of %d served, the "
      "slowest in %.3f s\n",
      made.load(), (made - before) / seconds, served, asked, slowest);
  EXPECT_EQ(served, asked);
  EXPECT_GE(made.load(), 1000u + 30 * kFloodPer10ms * 4u);
  EXPECT_EQ(h.Player.Commands, 0);
}
