#pragma once
// The web host's server, without sockets: requests and responses are plain
// values and each endpoint is one handler, so everything but the transport is
// testable directly. TWebHost (host/WebHost.h) puts it on a socket.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Host.h"

namespace nimbrel::web {

constexpr size_t kMaxBody = 1024 * 1024;

// The three pseudo-URL prefixes of the pages.
struct TPrefixes {
  std::string Command, TestResource, SystemResource;
};
TPrefixes DefaultPrefixes();

struct THttpRequest {
  std::string Method;  // as sent, e.g. "GET"
  std::string Target;  // path and query as sent
  std::string Host;    // empty when absent
  std::optional<std::string> Origin;
  std::string FetchSite;  // Sec-Fetch-Site, empty when absent
  std::string Cookie;     // every Cookie header, joined with "; "
  std::string ContentType;
  std::string Body;
};

struct THttpResponse {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // The connection turns into an event stream (the headers are in Headers).
  bool EventStream = false;
  // The value of the first header of that name (case-insensitive), "" when absent.
  std::string Header(std::string_view name) const;
};

// The headers every response carries (nosniff, the content security policy, the
// referrer policy, and no-store unless the response sets its own caching).
void AddSecurityHeaders(THttpResponse& response);
// A short plain-text refusal (400, 403, 404, 413, 431, ...) with those headers.
THttpResponse Refusal(int status, std::string_view reason);

// An application/x-www-form-urlencoded text as the ordered "name=value" list,
// names and values decoded into their bytes.
TFieldList DecodeForm(std::string_view text);
// The value of the first field of that name.
std::optional<std::string> FieldValue(const TFieldList& fields, std::string_view name);
// A text as a JSON string literal.
std::string JsonString(std::string_view text);

// The prefixes of a page replaced by the host's paths (commands get the page serial).
std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial);
// What a page offers: the command names its links and forms target (the text
// after CommandPrefix and "/", decoded, without query or fragment), its
// other link targets, as written, and the names of its answer fields ("ANSW/...",
// in ASCII lower case).
struct TPageTargets {
  std::set<std::string> Commands, Links, Answers;
};
// Whether an answer field of that name is offered; other fields always are.
bool FieldOffered(const TPageTargets& targets, const std::string& field);
TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes);
// The page as served: prefixes rewritten, the host script and the serial added.
std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial);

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
};

class TWebServer {
 public:
  TWebServer(boost::asio::io_context& io, TServerConfig config);
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  void SetClient(THostClient* client) { Client_ = client; }
  const TServerConfig& Config() const { return Config_; }

  // One request; commands and close requests run after the response, from the loop.
  THttpResponse Handle(const THttpRequest& request);
  // A new event stream: it gets the page serial and every open dialog at once.
  void Subscribe(const std::shared_ptr<TEventSink>& sink);

  // The 1000 ms clock.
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
  void ShowHtml(const std::string& html);
  void ReplaceImage(const std::string& id, const std::string& imageBytes);
  bool AskYesNo(const std::string& text, TMessageIcon icon);
  void Inform(const std::string& text);
  void ShowError(const std::string& text);
  std::optional<std::string> SaveDialog(const std::string& initialName,
                                        const std::string& defaultExt, const std::string& filter);
  TWindowPlacement WindowPlacement() const { return Placement_; }
  void OpenTarget(const std::string& target);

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

  THttpResponse Route(const THttpRequest& request, std::string_view path, std::string_view query);
  THttpResponse Root(std::string_view query, bool authorised);
  THttpResponse View();
  THttpResponse Command(const THttpRequest& request, std::string_view rest, std::string_view query,
                        bool hasQuery);
  THttpResponse TestResource(std::string_view name);
  THttpResponse SystemResource(std::string_view name, std::string_view query);
  THttpResponse BuiltinResource(std::string_view name);
  THttpResponse HostScript();
  THttpResponse Events();
  THttpResponse Answer(const THttpRequest& request);
  THttpResponse Close(const THttpRequest& request);
  THttpResponse Link(const THttpRequest& request);
  THttpResponse Image(const std::string& source);

  bool HostAllowed(const std::string& host) const;
  bool OriginAllowed(const std::string& origin) const;
  bool FetchSiteAllowed(const THttpRequest& request, std::string_view path) const;
  bool TokenMatches(std::string_view candidate) const;
  bool Authorised(const THttpRequest& request, std::string_view query) const;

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
  std::map<std::string, TReplaced> Replaced_;
  uint64_t ReplaceSeq_ = 0;

  std::vector<TDialog> Dialogs_;
  uint64_t NextDialog_ = 1;
  int ModalDepth_ = 0;
  bool InTick_ = false;
  bool Ending_ = false;
  bool ForcedPending_ = false;
  std::string LastFolder_;
  TWindowPlacement Placement_;

  std::vector<std::weak_ptr<TEventSink>> Sinks_;
};

}  // namespace nimbrel::web
