#include "host/WebHost.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/Browser.h"
#include "host/HttpRequest.h"
#include "host/WebServer.h"
#include "util/FileTools.h"

namespace nimbrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(120);
constexpr auto kAnonymousTimeout = std::chrono::seconds(20);

void SetCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string MakeToken() {
  // The kernel's generator: OpenSSL's would set up a library context of its own first.
  unsigned char bytes[32];
  for (size_t got = 0; got < sizeof bytes;) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("Cannot make the host token");
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

class TSession;

// The open connections and the order in which they give way. At the limit an anonymous
// connection (none of its requests carried the cookie) goes first, then an idle one of
// the test taker; a connection busy with the test taker's request never does. Event
// streams have a small limit of their own, where the oldest gives way.
class TConnections {
 public:
  TConnections(size_t maxConnections, size_t maxStreams)
      : Max_(std::max<size_t>(maxConnections, 1)), MaxStreams_(std::max<size_t>(maxStreams, 1)) {}
  // Whether a new connection may be taken, after making room for it.
  bool MakeRoom();
  void Add(const std::shared_ptr<TSession>& s) { All_.push_back(s); }
  // A new event stream; the oldest one beyond the limit gives way.
  void AddStream(const std::shared_ptr<TSession>& s);

 private:
  void Prune();
  size_t Max_, MaxStreams_;
  std::deque<std::weak_ptr<TSession>> All_, Streams_;
};

class TSession : public std::enable_shared_from_this<TSession>, public web::TEventSink {
 public:
  TSession(tcp::socket socket, web::TWebServer& server, TConnections& connections)
      : Stream_(std::move(socket)), Server_(server), Connections_(connections) {}

  void Start() { Read(); }
  bool Streaming() const { return Streaming_; }
  bool Trusted() const { return Trusted_; }
  bool Closed() const { return Closed_; }
  // Waiting for the next request, with none of its bytes received yet.
  bool Idle() const { return Waiting_ && Buffer_.size() == 0 && !(Parser_ && Parser_->got_some()); }
  void Evict() { Shut(); }

  void Send(const std::string& frame) override {
    if (!Streaming_) return;
    Queue_.push_back(frame);
    if (!Writing_) WriteNext();
  }

 private:
  void Read() {
    Parser_.emplace();
    Parser_->body_limit(web::kMaxBody);
    Parser_->header_limit(web::kMaxHead);
    // A connection that never showed the cookie gets little time to do so.
    Stream_.expires_after(Trusted_ ? kRequestTimeout : kAnonymousTimeout);
    Waiting_ = true;
    if (std::optional<beast::error_code> head = HeadAtHand()) return OnHead(*head);
    http::async_read_header(
        Stream_, Buffer_, *Parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
  }

  // Whether the whole head of the next request is there already (the page the browser asked
  // for while the answer before it was worked on): it is taken at once instead of by a read
  // operation that would go through the loop; so is the parser's refusal of the bytes there.
  // No bytes yet, a part of the head or the end of the connection are left to that read.
  std::optional<beast::error_code> HeadAtHand() {
    beast::error_code ec;
    if (Buffer_.size() == 0) {
      tcp::socket& socket = Stream_.socket();
      if (!socket.non_blocking()) socket.non_blocking(true, ec);
      if (ec) return std::nullopt;
      const size_t n = socket.read_some(Buffer_.prepare(beast::read_size(Buffer_, 65536)), ec);
      if (ec) return std::nullopt;
      Buffer_.commit(n);
    }
    Parser_->eager(false);
    const size_t used = Parser_->put(Buffer_.data(), ec);
    Buffer_.consume(used);
    if (ec == http::error::need_more) return std::nullopt;
    if (ec || Parser_->is_header_done()) return ec;
    return std::nullopt;
  }

  void OnHead(beast::error_code ec) {
    Waiting_ = false;
    if (ec) return Failed(ec);
    // Checked before any of the body is read: its framing may be what is wrong.
    if (int status = web::CheckRequestHead(Parser_->get())) return Refuse(status);
    // A body that came with the head (a form's answers) is taken from the bytes read already,
    // and the request served without another turn of the loop; the rest is read as usual.
    Parser_->eager(true);
    while (!Parser_->is_done() && Buffer_.size() > 0) {
      beast::error_code parsed;
      const size_t used = Parser_->put(Buffer_.data(), parsed);
      Buffer_.consume(used);
      if (parsed == http::error::need_more) break;
      if (parsed) return Failed(parsed);
      if (used == 0) break;
    }
    if (Parser_->is_done()) return OnRequest();
    http::async_read(Stream_, Buffer_, *Parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Failed(ec);
                       self->OnRequest();
                     });
  }

  // A request the parser refuses gets its answer; a connection that broke or timed out
  // (or a browser that simply closed it) does not.
  void Failed(beast::error_code ec) {
    if (int status = web::RefusalFor(ec)) return Refuse(status);
    Shut();
  }

  void OnRequest() {
    web::TRequest request = web::ParseRequest(web::ToRequest(Parser_->get()));
    bool keepAlive = Parser_->get().keep_alive();
    if (Server_.CarriesToken(request)) {
      Trusted_ = true;
      return Serve(std::move(request), keepAlive);
    }
    // Anonymous requests wait for one turn of the loop, so that what the test taker's
    // connections have ready comes first; they are answered (403 at most) and closed.
    asio::post(Stream_.get_executor(),
               [self = shared_from_this(), request = std::move(request)]() mutable {
                 if (!self->Closed_) self->Serve(std::move(request), false);
               });
  }

  void Serve(web::TRequest request, bool keepAlive) {
    web::THttpResponse response = Server_.Handle(std::move(request));
    if (response.EventStream) return StartStream(std::move(response));
    Write(std::move(response), keepAlive);
    Server_.Responded();
  }

  // The head written as Beast's serializer writes it, and the body after it in one write.
  void Write(web::THttpResponse r, bool keepAlive) {
    auto out = std::make_shared<std::array<std::string, 2>>();
    (*out)[0] = web::ResponseHead(r, keepAlive);
    (*out)[1] = std::move(r.Body);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer((*out)[0]),
                                                    asio::buffer((*out)[1])};
    Stream_.expires_after(kRequestTimeout);
    asio::async_write(Stream_, buffers,
                      [self = shared_from_this(), out, keepAlive](beast::error_code ec, size_t) {
                        if (!ec && self->Draining_) return self->Drain();
                        if (ec || !keepAlive) return self->Shut();
                        self->Read();
                      });
  }

  void Refuse(int status) {
    Draining_ = true;
    const char* reason = status == 413   ? "Payload Too Large"
                         : status == 431 ? "Request Header Fields Too Large"
                         : status == 501 ? "Not Implemented"
                                         : "Bad Request";
    Write(web::Refusal(status, reason), false);
  }

  // After a refused request: the answer is out; read what the client still sends
  // (up to a limit) so that closing does not reset the connection before it reads it.
  void Drain() {
    beast::error_code ec;
    Stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    Stream_.expires_after(std::chrono::seconds(5));
    Stream_.async_read_some(asio::buffer(Sink_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->Drained_ += n;
                              if (ec || self->Drained_ > 4 * web::kMaxBody) return self->Shut();
                              self->Drain();
                            });
  }

  void StartStream(web::THttpResponse r) {
    Stream_.expires_never();
    Streaming_ = true;
    std::string head = "HTTP/1.1 200 OK\r\nServer: Nimbrel\r\n";
    for (auto& [name, value] : r.Headers)
      head += name + ": " + value + "\r\n";
    head += "\r\n" + r.Body;
    Queue_.push_back(std::move(head));
    WriteNext();
    // The stream lives as long as the browser keeps the connection open.
    Stream_.async_read_some(asio::buffer(Sink_), [self = shared_from_this()](
                                                     beast::error_code, size_t) { self->Shut(); });
    Connections_.AddStream(shared_from_this());
    Server_.Subscribe(shared_from_this());
  }

  void WriteNext() {
    if (Queue_.empty() || Closed_) {
      Writing_ = false;
      if (CloseAfterWrite_) Shut();
      return;
    }
    Writing_ = true;
    asio::async_write(Stream_, asio::buffer(Queue_.front()),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->Queue_.pop_front();
                        if (ec) return self->Shut();
                        self->WriteNext();
                      });
  }

  void Close() override {
    // Once the queued events are written.
    if (!Writing_) return Shut();
    CloseAfterWrite_ = true;
  }

  void Shut() {
    if (Closed_) return;
    Closed_ = true;
    Streaming_ = false;
    Waiting_ = false;
    beast::error_code ec;
    Stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    Stream_.socket().close(ec);
  }

  beast::tcp_stream Stream_;
  web::TWebServer& Server_;
  TConnections& Connections_;
  beast::flat_buffer Buffer_;
  std::optional<http::request_parser<http::string_body>> Parser_;
  std::deque<std::string> Queue_;
  char Sink_[16 * 1024];
  size_t Drained_ = 0;
  bool Draining_ = false;
  bool CloseAfterWrite_ = false;
  bool Writing_ = false;
  bool Streaming_ = false;
  bool Closed_ = false;
  bool Trusted_ = false;
  bool Waiting_ = false;
};

void TConnections::Prune() {
  std::erase_if(All_, [](const std::weak_ptr<TSession>& s) {
    auto p = s.lock();
    return !p || p->Closed();
  });
  std::erase_if(Streams_, [](const std::weak_ptr<TSession>& s) {
    auto p = s.lock();
    return !p || !p->Streaming();
  });
}

bool TConnections::MakeRoom() {
  Prune();
  if (All_.size() < Max_) return true;
  for (auto giveWay : {+[](const TSession& s) { return !s.Trusted() && !s.Streaming(); },
                       +[](const TSession& s) { return s.Trusted() && s.Idle(); }}) {
    for (auto it = All_.begin(); it != All_.end(); ++it) {
      if (auto s = it->lock(); s && giveWay(*s)) {
        s->Evict();
        All_.erase(it);
        return true;
      }
    }
  }
  return false;
}

void TConnections::AddStream(const std::shared_ptr<TSession>& s) {
  Prune();
  while (Streams_.size() >= MaxStreams_) {
    if (auto oldest = Streams_.front().lock()) oldest->Evict();
    Streams_.pop_front();
  }
  Streams_.push_back(s);
}

}  // namespace

struct TWebHost::TImpl {
  explicit TImpl(const TWebHostOptions& o)
      : Options(o),
        Connections(o.MaxConnections, o.MaxStreams),
        Acceptor(Io),
        AcceptRetry(Io),
        Signals(Io),
        Ender(Io) {}

  void Accept() {
    Acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!Acceptor.is_open()) return;
      Launcher.Reap();
      if (ec) {
        // Out of descriptors, say: the pending connection would fail again at once, so
        // wait a little instead of spinning on it.
        AcceptRetry.expires_after(std::chrono::milliseconds(100));
        AcceptRetry.async_wait([this](beast::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      SetCloseOnExec(socket.native_handle());
      // A response goes out whole at once: no wait for the peer's acknowledgement of the
      // last one (the page after a 303, the events of a stream).
      beast::error_code noDelay;
      socket.set_option(tcp::no_delay(true), noDelay);
      // Nothing can give way (every connection serves the test taker): the new one waits
      // no longer than it takes to close it.
      if (Connections.MakeRoom()) {
        auto session = std::make_shared<TSession>(std::move(socket), *Server, Connections);
        Connections.Add(session);
        session->Start();
      }
      Accept();
    });
  }

  // Lets the last events ("closed") reach the browser, then ends the loop.
  void End() {
    beast::error_code ec;
    Acceptor.close(ec);
    AcceptRetry.cancel();
    Signals.cancel(ec);
    Ender.expires_after(std::chrono::milliseconds(150));
    Ender.async_wait([this](beast::error_code) {
      Server->CloseStreams();
      Io.stop();
    });
  }

  TWebHostOptions Options;
  TConnections Connections;
  asio::io_context Io{1};
  std::string Token;
  tcp::acceptor Acceptor;
  asio::steady_timer AcceptRetry;
  asio::signal_set Signals;
  asio::steady_timer Ender;
  std::unique_ptr<web::TWebServer> Server;
  web::TLauncher Launcher;
};

void OpenInBrowser(const std::string& url) {
  web::TLauncher().OpenBrowser(url);
}

TWebHost::TWebHost(const TWebHostOptions& options) : Impl_(std::make_unique<TImpl>(options)) {
  TImpl& m = *Impl_;
  m.Token = MakeToken();
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.Port);
  m.Acceptor.open(endpoint.protocol());
  m.Acceptor.set_option(tcp::acceptor::reuse_address(true));
  beast::error_code ec;
  m.Acceptor.bind(endpoint, ec);
  if (ec)
    throw std::runtime_error("Cannot listen on 127.0.0.1:" + std::to_string(options.Port) + ": " +
                             ec.message());
  m.Acceptor.listen(asio::socket_base::max_listen_connections);
  SetCloseOnExec(m.Acceptor.native_handle());
  web::TServerConfig config;
  config.Port = m.Acceptor.local_endpoint().port();
  config.Token = m.Token;
  config.HomeFolder = HomeFolder(THomeFallback::Root);
  m.Server = std::make_unique<web::TWebServer>(m.Io, std::move(config));
  m.Server->OnEnd = [&m] { m.End(); };
  m.Server->OnOpenTarget = [&m](const std::string& target) {
    m.Launcher.Reap();
    m.Launcher.Launch({"xdg-open", target});
  };
}

TWebHost::~TWebHost() {
  if (Impl_) Impl_->Launcher.Reap();
}

THost& TWebHost::Window() {
  return *Impl_->Server;
}

uint16_t TWebHost::Port() const {
  return Impl_->Server->Config().Port;
}

std::string TWebHost::Url() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/?token=" + Impl_->Token;
}

int TWebHost::Run(THostClient& client) {
  TImpl& m = *Impl_;
  m.Server->SetClient(&client);
  if (m.Options.PrintUrl) std::cout << "Nimbrel: " << Url() << std::endl;
  if (!m.Options.NoBrowser) m.Launcher.OpenBrowser(Url());
  if (m.Options.HandleSignals) {
    m.Signals.add(SIGINT);
    m.Signals.add(SIGTERM);
    // A closed terminal: the test taker is gone as surely as with SIGTERM.
    m.Signals.add(SIGHUP);
    m.Signals.async_wait([this](beast::error_code ec, int) {
      if (ec) return;
      TImpl& m = *Impl_;
      // A second signal while ending stops at once.
      if (m.Server->Ending()) return m.Io.stop();
      m.Signals.async_wait([&m](beast::error_code ec, int) {
        if (!ec) m.Io.stop();
      });
      m.Server->RequestForcedClose();
    });
  }
  int status = 0;
  asio::post(m.Io, [&m, &client, &status] {
    // The window is shown, then activated; a failure there ends the program once its box is
    // answered, since nothing would stand behind it.
    for (auto step : {&THostClient::FormShow, &THostClient::FormActivate}) {
      try {
        (client.*step)();
      } catch (const std::exception& e) {
        status = 1;
        m.Server->FailStart(e.what());
        return;
      }
    }
  });
  m.Server->StartClock();
  m.Accept();
  m.Io.run();
  // The loop that would answer a signal has ended: give SIGTERM and the others back their
  // default action for whatever the program still does before it exits.
  beast::error_code ec;
  m.Signals.clear(ec);
  if (!m.Options.NoBrowser) web::RemoveLaunchFile(Url());
  m.Launcher.Reap();
  m.Server->SetClient(nullptr);
  return status;
}

void TWebHost::Stop() {
  asio::post(Impl_->Io, [m = Impl_.get()] { m->Io.stop(); });
}

}  // namespace nimbrel
