#pragma once
// The web host's server, without sockets: requests and responses are plain
// values (host/HttpMessage.h) and each path is one handler, so everything but the
// transport is testable directly. It is the shell's THost. TWebHost (host/WebHost.h)
// puts it on a socket.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/Host.h"
#include "host/DeferredFree.h"
#include "host/HttpMessage.h"
#include "host/PageRewrite.h"
#include "host/Responses.h"

namespace nimbrel::web {

// An open event stream.
class TEventSink {
 public:
  virtual ~TEventSink() = default;
  virtual void Send(const std::string& frame) = 0;
  virtual void Close() {}
};

struct TServerConfig {
  uint16_t Port = 0;  // for the Host and Origin checks
  std::string Token;
  TPrefixes Prefixes = DefaultPrefixes();
  std::string HomeFolder;  // the save dialog's first folder
  // The clock's period; the tests shorten it rather than wait seconds.
  std::chrono::milliseconds TickInterval{1000};
};

class TWebServer : public THost {
 public:
  TWebServer(boost::asio::io_context& io, TServerConfig config);
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  void SetClient(THostClient* client) { Client_ = client; }
  const TServerConfig& Config() const { return Config_; }

  // One request; commands and close requests run after the response, from the loop. A
  // handler's unexpected failure is written to standard error and answered with 500.
  THttpResponse Handle(const THttpRequest& request);
  // The same for a request parsed already (the transport parses each request once).
  THttpResponse Handle(TRequest request);
  // Whether the request carries the session's cookie or token (the transport serves such
  // connections first and lets them go last).
  bool CarriesToken(const THttpRequest& request) const;
  bool CarriesToken(const TRequest& request) const;
  // A new event stream: it gets the page serial and every open dialog at once.
  void Subscribe(const std::shared_ptr<TEventSink>& sink);
  // A response is on its way to the browser: the small trees of the pages before are freed
  // now, off the way of the next page.
  void Responded();

  // The clock: a tick every TickInterval (1000 ms).
  void StartClock();
  // SIGINT or SIGTERM: answers open dialogs with No or Cancel, then ForcedClose from
  // the outermost loop, then the end.
  void RequestForcedClose();
  bool Ending() const { return Ending_; }
  // A start-up that failed: the message goes to standard error and into a box; once the box
  // is answered (or a signal comes) the process ends. A player that cannot start has nothing
  // to show behind the box.
  void FailStart(const std::string& text);
  // Ends every event stream (at the very end, once the last events are out).
  void CloseStreams();
  // Called once when the process loop must end.
  std::function<void()> OnEnd;
  // Opens an http:, https: or mailto: target outside (the host spawns xdg-open).
  std::function<void(const std::string&)> OnOpenTarget;

  uint64_t Serial() const { return Serial_; }
  const std::string& ServedHtml() const { return Served_; }
  size_t OpenDialogs() const { return Dialogs_.size(); }

  // THost
  void ShowHtml(const std::string& html) override;
  void ShowPage(TTransformProcessor& transform) override;
  void ReadyPage(TTransformProcessor& transform) override;
  void ShowReadyPage(TTransformProcessor& transform) override;
  void LetGo(xml::TDocPtr doc) override;
  void ShowInGroups(TTransformProcessor& transform, std::string_view parent, std::string_view part,
                    size_t group) override;
  void ReplaceImage(const std::string& id, const std::string& imageBytes) override;
  void ShowTimeLeft(int seconds, const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  bool AskYesNo(const std::string& text, TMessageIcon icon) override;
  void Inform(const std::string& text) override;
  void ShowError(const std::string& text) override;
  // An existing file is chosen only after the question whether to replace it (No goes back
  // to the dialog).
  std::optional<std::string> SaveDialog(const std::string& initialName,
                                        const std::string& defaultExt,
                                        const std::string& filter) override;
  TWindowPlacement WindowPlacement() override { return Placement_; }
  void OpenTarget(const std::string& target) override;

 private:
  struct TDialog {
    uint64_t Id;
    std::string Event;  // "ask", "message" or "save"
    std::string Data;   // JSON
    bool Modal;
    bool Answered = false;
    std::string Answer;  // "yes", "no", "ok", "save", "cancel"
    std::string Path;
  };
  struct TReplaced {
    std::string Bytes;
    uint64_t Seq;
  };

  // A handler of a path; request.Tail holds the path after the route's prefix.
  using THandler = THttpResponse (TWebServer::*)(const TRequest& request);
  struct TRoute {
    std::string_view Path;   // the whole path, or a prefix ending in "/"
    std::string_view Allow;  // the methods, as the Allow header lists them; empty for any
    THandler Handler;
  };
  static const TRoute kRoutes[];

  THttpResponse Route(TRequest& request);
  THttpResponse Root(const TRequest& request);
  THttpResponse View(const TRequest& request);
  THttpResponse Command(const TRequest& request);
  THttpResponse TestResource(const TRequest& request);
  THttpResponse SystemResource(const TRequest& request);
  THttpResponse BuiltinResource(const TRequest& request);
  THttpResponse HostScript(const TRequest& request);
  THttpResponse Events(const TRequest& request);
  THttpResponse Answer(const TRequest& request);
  THttpResponse Close(const TRequest& request);
  THttpResponse Link(const TRequest& request);
  THttpResponse Favicon(const TRequest& request);
  THttpResponse Image(const std::string& source);

  bool HostAllowed(const std::string& host) const;
  bool OriginAllowed(const std::string& origin) const;
  bool FetchSiteAllowed(const TRequest& request) const;
  bool TokenMatches(std::string_view candidate) const;
  // By the cookie, or also by a "token" field of the query.
  bool Authorised(const TRequest& request, bool queryToken) const;

  void TakePage(TServedPage page);
  void Dispatch(uint64_t serial, const std::string& name, std::optional<TFieldList> fields);
  void RunClose();
  void DoForcedClose();
  void End();
  void Tick();
  void ArmClock();
  template <class F>
  void Guarded(F&& f);
  uint64_t OpenDialog(std::string event, std::string data, bool modal);
  TDialog WaitFor(uint64_t id);
  TDialog* FindDialog(uint64_t id);
  void Broadcast(const std::string& event, const std::string& data);
  static std::string Frame(const std::string& event, const std::string& data);

  boost::asio::io_context& Io_;
  TServerConfig Config_;
  std::string OwnHosts_[2], OwnOrigins_[2], CookieName_;
  THostClient* Client_ = nullptr;
  boost::asio::steady_timer Clock_;

  uint64_t Serial_ = 0;
  std::string Served_;
  TPageTargets Targets_;
  // The page ReadyPage made ready under the next serial, with its tree.
  struct TReadyPage {
    TServedPage Page;
    xml::TDocPtr Tree;
  };
  std::optional<TReadyPage> Ready_;
  // The package members the pages of this run have shown: the only ones served.
  std::set<std::string> Resources_;
  std::map<std::string, TReplaced> Replaced_;
  uint64_t ReplaceSeq_ = 0;

  std::vector<TDialog> Dialogs_;
  uint64_t NextDialog_ = 1;
  int ModalDepth_ = 0;
  bool InTick_ = false;
  bool Ending_ = false;
  bool ForcedPending_ = false;
  std::string LastFolder_;
  std::string Status_;  // the notice of ShowStatus, sent to every new stream too
  TWindowPlacement Placement_;

  std::vector<std::weak_ptr<TEventSink>> Sinks_;
  // A page's tree let go: a small one waits for the next response (freed there, on this
  // thread), a big one goes to Freer_.
  void Release(xml::TDocPtr doc);
  std::vector<xml::TDocPtr> AfterResponse_;
  TDeferredFree Freer_;
};

}  // namespace nimbrel::web
