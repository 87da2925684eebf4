#pragma once
// A small blocking HTTP/1.1 client over loopback (Boost.Beast) for the web
// host's socket test and the page-turn benchmark. Keeps one connection.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>

namespace nimbrel::fake {

class THttpClient {
 public:
  struct TReply {
    int Status = 0;
    std::string Body, Location, SetCookie, ContentType;
  };

  THttpClient(std::string host, unsigned short port)
      : Host_(std::move(host)), Port_(port), Stream_(Io_) {}

  std::string Cookie;      // sent with every request when set
  std::string HostHeader;  // the Host header; "HOST:PORT" when empty
  // Each connect, write and read fails (boost::system::system_error) after this long.
  std::chrono::milliseconds Timeout = std::chrono::seconds(60);

  TReply Request(const std::string& method, const std::string& target, const std::string& body = {},
                 const std::string& origin = {}) {
    namespace http = boost::beast::http;
    if (!Stream_.socket().is_open()) Connect();
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host,
            HostHeader.empty() ? Host_ + ":" + std::to_string(Port_) : HostHeader);
    if (!Cookie.empty()) req.set(http::field::cookie, Cookie);
    if (!origin.empty()) req.set(http::field::origin, origin);
    if (method == "POST") {
      req.set(http::field::content_type, "application/x-www-form-urlencoded");
      req.body() = body;
    }
    req.keep_alive(true);
    req.prepare_payload();
    Await([&](auto done) { http::async_write(Stream_, req, done); });
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    Await([&](auto done) { http::async_read(Stream_, Buffer_, parser, done); });
    auto& res = parser.get();
    TReply reply;
    reply.Status = static_cast<int>(res.result_int());
    reply.Body = res.body();
    reply.Location = std::string(res[http::field::location]);
    reply.SetCookie = std::string(res[http::field::set_cookie]);
    reply.ContentType = std::string(res[http::field::content_type]);
    if (!res.keep_alive()) Close();
    return reply;
  }

  // GET /?token=..., keeping the cookie.
  TReply Login(const std::string& token) {
    TReply r = Request("GET", "/?token=" + token);
    Cookie = r.SetCookie.substr(0, r.SetCookie.find(';'));
    return r;
  }

  void Close() {
    boost::beast::error_code ec;
    Stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    Stream_.close();
    Buffer_.consume(Buffer_.size());
  }

 private:
  void Connect() {
    boost::asio::ip::tcp::resolver resolver(Io_);
    auto endpoints = resolver.resolve(Host_, std::to_string(Port_));
    Await([&](auto done) {
      Stream_.async_connect(endpoints, [done](boost::system::error_code ec, auto) { done(ec, 0); });
    });
  }

  // One operation, on the client's own loop, within the timeout.
  template <class Start>
  void Await(Start start) {
    boost::system::error_code result;
    Stream_.expires_after(Timeout);
    start([&result](boost::system::error_code ec, size_t) { result = ec; });
    Io_.restart();
    Io_.run();
    if (result) {
      Close();
      throw boost::system::system_error(result);
    }
  }

  std::string Host_;
  unsigned short Port_;
  boost::asio::io_context Io_;
  boost::beast::tcp_stream Stream_;
  boost::beast::flat_buffer Buffer_;
};

}  // namespace nimbrel::fake
