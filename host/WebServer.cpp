#include "host/WebServer.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <charconv>
#include <exception>
#include <iostream>

#include "resources/BuiltinResources.h"
#include "util/FileTools.h"
#include "util/TextTools.h"
#include "util/XmlPtr.h"

namespace nimbrel::web {

namespace {

constexpr std::string_view kCaption = "Nimbrel";
constexpr size_t kMaxPendingErrors = 20;
constexpr const char* kBlankPage =
    "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Nimbrel</title></head><body></body></html>";

std::optional<uint64_t> ParseNumber(std::string_view s) {
  uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

int ParseInt(const std::optional<std::string>& s, int fallback) {
  if (!s) return fallback;
  int v = 0;
  auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  if (ec != std::errc() || end != s->data() + s->size()) return fallback;
  return v;
}

}  // namespace

// The paths in the order they are matched; a name of one segment not starting with "_"
// falls through to the built-in resources.
const TWebServer::TRoute TWebServer::kRoutes[] = {
    {"/view", "GET", &TWebServer::View},
    {"/cmd/", "GET, POST", &TWebServer::Command},
    {"/res/test/", "GET", &TWebServer::TestResource},
    {"/res/sys/", "GET", &TWebServer::SystemResource},
    {"/_host/host.js", "GET", &TWebServer::HostScript},
    {"/events", "GET", &TWebServer::Events},
    {"/host/answer", "POST", &TWebServer::Answer},
    {"/host/close", "POST", &TWebServer::Close},
    {"/host/link", "POST", &TWebServer::Link},
    {"/favicon.ico", "", &TWebServer::Favicon},
};

TWebServer::TWebServer(boost::asio::io_context& io, TServerConfig config)
    : Io_(io), Config_(std::move(config)), Clock_(io) {
  std::string port = std::to_string(Config_.Port);
  OwnHosts_[0] = "127.0.0.1:" + port;
  OwnHosts_[1] = "localhost:" + port;
  OwnOrigins_[0] = "http://" + OwnHosts_[0];
  OwnOrigins_[1] = "http://" + OwnHosts_[1];
  // A cookie belongs to the host whatever the port: a second player on this machine would
  // replace a cookie of the same name and lock the browser out of the first one.
  CookieName_ = "nimbrel-" + port;
  Served_ = ServePage(kBlankPage, Config_.Prefixes, Serial_);
}

bool TWebServer::HostAllowed(const std::string& host) const {
  return SameTextAscii(host, OwnHosts_[0]) || SameTextAscii(host, OwnHosts_[1]);
}

bool TWebServer::OriginAllowed(const std::string& origin) const {
  return SameTextAscii(origin, OwnOrigins_[0]) || SameTextAscii(origin, OwnOrigins_[1]);
}

bool TWebServer::FetchSiteAllowed(const TRequest& request) const {
  // Another port of 127.0.0.1 is the same site, so the SameSite cookie comes along with an
  // image or a link of a page served there, and such a GET carries no Origin. Commands and
  // the host's own requests come only from our pages or from the address bar.
  if (!request.Path.starts_with("/cmd/") && !request.Path.starts_with("/host/")) return true;
  const std::string& site = request.FetchSite;
  return site.empty() || site == "same-origin" || site == "none";
}

bool TWebServer::TokenMatches(std::string_view candidate) const {
  const std::string& token = Config_.Token;
  return !token.empty() && candidate.size() == token.size() &&
         CRYPTO_memcmp(candidate.data(), token.data(), token.size()) == 0;
}

bool TWebServer::CarriesToken(const THttpRequest& request) const {
  return CarriesToken(ParseRequest(request));
}

bool TWebServer::CarriesToken(const TRequest& request) const {
  return Authorised(request, true);
}

bool TWebServer::Authorised(const TRequest& request, bool queryToken) const {
  for (const auto& [name, value] : request.Cookies)
    if (name == CookieName_ && TokenMatches(value)) return true;
  if (!queryToken) return false;
  if (auto t = FieldValue(request.Query, "token")) return TokenMatches(*t);
  return false;
}

THttpResponse TWebServer::Handle(const THttpRequest& raw) {
  return Handle(ParseRequest(raw));
}

THttpResponse TWebServer::Handle(TRequest request) {
  THttpResponse response;
  if (!HostAllowed(request.Host)) {
    response = Forbidden();
  } else if (request.BodySize > kMaxBody) {
    response = PlainText(413, "Payload Too Large\n");
  } else if (request.Method == "POST" && request.Origin && !OriginAllowed(*request.Origin)) {
    response = Forbidden();
  } else if (!FetchSiteAllowed(request)) {
    response = Forbidden();
  } else if (request.Path == "/" && request.Method == "GET") {
    response = Root(request);
  } else if (!Authorised(request, true)) {
    response = request.Method == "GET" && request.Path == "/view" ? NoTokenPage() : Forbidden();
  } else {
    try {
      response = Route(request);
    } catch (const std::exception& e) {
      // The path only: the query may carry the token.
      std::cerr << "Nimbrel: " << request.Method << " " << request.Path << ": " << e.what()
                << std::endl;
      response = InternalError();
    }
  }
  AddSecurityHeaders(response);
  return response;
}

THttpResponse TWebServer::Route(TRequest& request) {
  const std::string& path = request.Path;
  for (const TRoute& route : kRoutes) {
    bool prefix = route.Path.ends_with('/');
    if (prefix ? !path.starts_with(route.Path) : path != route.Path) continue;
    if (!route.Allow.empty()) {
      bool allowed = false;
      for (std::string_view method : {"GET", "POST"})
        if (request.Method == method && route.Allow.find(method) != std::string_view::npos)
          allowed = true;
      if (!allowed) return MethodNotAllowed(route.Allow);
    }
    request.Tail = path.substr(route.Path.size());
    return (this->*route.Handler)(request);
  }
  std::string_view name = std::string_view(path).substr(1);
  if (!name.empty() && name.find('/') == std::string_view::npos && !name.starts_with("_")) {
    if (request.Method != "GET") return MethodNotAllowed("GET");
    request.Tail = std::string(name);
    return BuiltinResource(request);
  }
  return NotFound();
}

THttpResponse TWebServer::Root(const TRequest& request) {
  if (auto t = FieldValue(request.Query, "token"); t && TokenMatches(*t)) {
    // Opened from the launch file (another site to the browser): a redirect would go on
    // as that site's navigation, which the strict cookie does not follow, so this page
    // takes the next step itself.
    bool crossSite = request.FetchSite == "cross-site" || request.FetchSite == "same-site";
    THttpResponse r = crossSite ? ForwardPage("/view") : SeeOther("/view");
    r.Headers.emplace_back(
        "Set-Cookie", CookieName_ + "=" + Config_.Token + "; HttpOnly; SameSite=Strict; Path=/");
    return r;
  }
  if (Authorised(request, false)) return SeeOther("/view");
  return NoTokenPage();
}

THttpResponse TWebServer::View(const TRequest&) {
  return Content("text/html; charset=utf-8", Served_);
}

THttpResponse TWebServer::Command(const TRequest& request) {
  std::string_view rest = request.Tail;
  size_t slash = rest.find('/');
  auto serial = ParseNumber(rest.substr(0, slash));
  if (serial && slash != std::string_view::npos) {
    std::string name = PercentDecode(rest.substr(slash + 1), false);
    std::optional<TFieldList> fields;
    if (request.Method == "POST")
      fields = request.Form;
    else if (request.HasQuery)
      fields = request.Query;
    // Carried out from the loop once the answer is on its way, so that a modal
    // question asked by the command reaches the page that the browser loads next.
    boost::asio::post(
        Io_, [this, s = *serial, name = std::move(name), fields = std::move(fields)]() mutable {
          Dispatch(s, name, std::move(fields));
        });
  }
  return SeeOther("/view");
}

void TWebServer::Dispatch(uint64_t serial, const std::string& name,
                          std::optional<TFieldList> fields) {
  // A stale page, a target the page does not offer, or a command while a dialog
  // is open changes nothing.
  if (Ending_ || ModalDepth_ > 0 || !Client_ || serial != Serial_ || !Targets_.Commands.count(name))
    return;
  std::string target = Config_.Prefixes.Command + "/" + name;
  // Answers only for the questions the page asks: a hand-made request must not change an
  // answer given on an earlier page, once its rating has been shown.
  if (fields)
    fields->erase(std::remove_if(fields->begin(), fields->end(),
                                 [&](const std::string& f) { return !FieldOffered(Targets_, f); }),
                  fields->end());
  Guarded([&] {
    if (fields)
      Client_->FormSubmit(target, *fields);
    else
      Client_->HotSpotClick(target);
  });
}

THttpResponse TWebServer::Image(const std::string& source) {
  if (!Client_) return NotFound();
  std::string bytes;
  bool failed = false;
  try {
    bytes = Client_->ImageRequest(source);
  } catch (const std::exception& e) {
    failed = true;
    ShowError(e.what());
  }
  if (failed || bytes.empty()) return NotFound();
  std::string type = ContentTypeOf(source, bytes);
  return Content(type, std::move(bytes));
}

THttpResponse TWebServer::TestResource(const TRequest& request) {
  // Never the encrypted test, its settings or a member no page has shown.
  std::string member = PercentDecode(request.Tail, false);
  if (!Resources_.count(LowerAscii(member))) return NotFound();
  return Image(Config_.Prefixes.TestResource + "/" + member);
}

THttpResponse TWebServer::SystemResource(const TRequest& request) {
  // The image the shell replaced by id, when the host script asks for it.
  if (auto id = FieldValue(request.Query, "id")) {
    auto it = Replaced_.find(*id);
    if (it != Replaced_.end())
      return Content(ContentTypeOf(request.Tail, it->second.Bytes), it->second.Bytes);
  }
  return Image(Config_.Prefixes.SystemResource + "/" + PercentDecode(request.Tail, false));
}

THttpResponse TWebServer::BuiltinResource(const TRequest& request) {
  return Image(PercentDecode(request.Tail, false));
}

THttpResponse TWebServer::HostScript(const TRequest&) {
  auto script = resources::Find("HOST_JS");
  if (!script) return NotFound();
  return Content("text/javascript; charset=utf-8", std::string(*script));
}

THttpResponse TWebServer::Events(const TRequest&) {
  THttpResponse r = Content("text/event-stream", "retry: 1000\n\n");
  r.EventStream = true;
  return r;
}

THttpResponse TWebServer::Favicon(const TRequest&) {
  return NoContent();
}

THttpResponse TWebServer::Answer(const TRequest& request) {
  const TFieldList& fields = request.Form;
  auto id = ParseNumber(FieldValue(fields, "id").value_or(""));
  std::string answer = FieldValue(fields, "answer").value_or("");
  TDialog* d = id ? FindDialog(*id) : nullptr;
  if (!d || d->Answered) return NoContent();
  bool valid = (d->Event == "ask" && (answer == "yes" || answer == "no")) ||
               (d->Event == "message" && answer == "ok") ||
               (d->Event == "save" && (answer == "save" || answer == "cancel"));
  if (!valid) return PlainText(400, "Bad Request\n");
  d->Answered = true;
  d->Answer = answer;
  d->Path = FieldValue(fields, "path").value_or("");
  if (!d->Modal)
    Dialogs_.erase(std::remove_if(Dialogs_.begin(), Dialogs_.end(),
                                  [&](const TDialog& x) { return x.Id == *id; }),
                   Dialogs_.end());
  Broadcast("answered", "{\"id\":" + std::to_string(*id) + "}");
  return NoContent();
}

THttpResponse TWebServer::Close(const TRequest& request) {
  const TFieldList& fields = request.Form;
  TWindowPlacement p;
  p.Left = ParseInt(FieldValue(fields, "left"), p.Left);
  p.Top = ParseInt(FieldValue(fields, "top"), p.Top);
  p.Width = std::max(1, ParseInt(FieldValue(fields, "width"), p.Width));
  p.Height = std::max(1, ParseInt(FieldValue(fields, "height"), p.Height));
  p.Maximized = FieldValue(fields, "maximized").value_or("") == "1";
  if (!Ending_ && ModalDepth_ == 0) {
    Placement_ = p;
    boost::asio::post(Io_, [this] { RunClose(); });
  }
  return NoContent();
}

THttpResponse TWebServer::Link(const TRequest& request) {
  const TFieldList& fields = request.Form;
  auto serial = ParseNumber(FieldValue(fields, "serial").value_or(""));
  std::string target = FieldValue(fields, "target").value_or("");
  if (serial && *serial == Serial_ && Targets_.Links.count(target)) {
    boost::asio::post(Io_, [this, s = *serial, target] {
      if (Ending_ || ModalDepth_ > 0 || !Client_ || s != Serial_) return;
      Guarded([&] { Client_->HotSpotClick(target); });
    });
  }
  return NoContent();
}

void TWebServer::RunClose() {
  if (Ending_ || ModalDepth_ > 0 || !Client_) return;
  bool allowed = false;
  Guarded([&] { allowed = Client_->CloseQuery(); });
  // A signal that came while the close rules asked answered their questions for them;
  // the forced close that follows keeps whatever those answers left unsaved.
  if (allowed && !Ending_ && !ForcedPending_) End();
}

template <class F>
void TWebServer::Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TWebServer::StartClock() {
  ArmClock();
}

void TWebServer::ArmClock() {
  auto now = boost::asio::steady_timer::clock_type::now();
  auto next = Clock_.expiry() + Config_.TickInterval;
  Clock_.expires_at(next > now ? next : now + Config_.TickInterval);
  Clock_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Tick();
  });
}

void TWebServer::Tick() {
  if (Ending_) return;
  // Trees no response has come after yet wait no longer than a tick.
  AfterResponse_.clear();
  ArmClock();
  // A tick that opens a dialog does not get ticks of its own while it waits.
  if (InTick_ || !Client_) return;
  InTick_ = true;
  Guarded([&] { Client_->TimerTick(); });
  InTick_ = false;
}

void TWebServer::RequestForcedClose() {
  if (Ending_) return;
  ForcedPending_ = true;
  for (TDialog& d : Dialogs_) {
    if (d.Modal && !d.Answered) {
      d.Answered = true;
      d.Answer = d.Event == "message" ? "ok" : d.Event == "ask" ? "no" : "cancel";
    }
  }
  if (ModalDepth_ == 0) DoForcedClose();
}

void TWebServer::DoForcedClose() {
  if (!ForcedPending_ || Ending_) return;
  // ForcedPending_ stays set: a question the shell asks meanwhile is answered at once.
  if (Client_) {
    try {
      Client_->ForcedClose();
    } catch (const std::exception& e) {
      std::cerr << "Nimbrel: " << e.what() << std::endl;
    }
  }
  End();
}

void TWebServer::End() {
  Ending_ = true;
  Clock_.cancel();
  Broadcast("closed", "{}");
  if (OnEnd) OnEnd();
}

// --- dialogs -----------------------------------------------------------------

uint64_t TWebServer::OpenDialog(std::string event, std::string data, bool modal) {
  uint64_t id = NextDialog_++;
  data = "{\"id\":" + std::to_string(id) + "," + data + "}";
  Dialogs_.push_back({id, std::move(event), std::move(data), modal, false, "", ""});
  Broadcast(Dialogs_.back().Event, Dialogs_.back().Data);
  return id;
}

TWebServer::TDialog* TWebServer::FindDialog(uint64_t id) {
  for (TDialog& d : Dialogs_)
    if (d.Id == id) return &d;
  return nullptr;
}

TWebServer::TDialog TWebServer::WaitFor(uint64_t id) {
  ++ModalDepth_;
  // The nested loop: pages, images, answers and the clock go on meanwhile. poll() first: on a
  // loop for one thread, what the handler that opened the dialog started (the write of the
  // dialog's event, say) completes on a queue of that handler's own, which poll() hands on
  // and run_one() does not, so the event stream would stall until the dialog closed.
  for (TDialog* d = FindDialog(id); d && !d->Answered && !Io_.stopped(); d = FindDialog(id))
    if (Io_.poll() == 0 && Io_.run_one() == 0) break;
  --ModalDepth_;
  auto it =
      std::find_if(Dialogs_.begin(), Dialogs_.end(), [&](const TDialog& d) { return d.Id == id; });
  TDialog d{id, "", "", true, true, "cancel", ""};
  if (it != Dialogs_.end()) {
    d = std::move(*it);
    Dialogs_.erase(it);
  }
  if (ModalDepth_ == 0 && ForcedPending_) boost::asio::post(Io_, [this] { DoForcedClose(); });
  return d;
}

bool TWebServer::AskYesNo(const std::string& text, TMessageIcon icon) {
  if (Ending_ || ForcedPending_) return false;
  uint64_t id = OpenDialog(
      "ask",
      "\"caption\":" + JsonString(kCaption) + ",\"text\":" + JsonString(text) +
          ",\"icon\":" + JsonString(icon == TMessageIcon::Warning ? "warning" : "question"),
      true);
  return WaitFor(id).Answer == "yes";
}

void TWebServer::Inform(const std::string& text) {
  if (Ending_ || ForcedPending_) return;
  uint64_t id = OpenDialog("message",
                           "\"caption\":" + JsonString(kCaption) + ",\"text\":" + JsonString(text) +
                               ",\"kind\":\"info\"",
                           true);
  WaitFor(id);
}

void TWebServer::ShowError(const std::string& text) {
  std::cerr << "Nimbrel: " << text << std::endl;
  if (Ending_) return;
  size_t pending =
      std::count_if(Dialogs_.begin(), Dialogs_.end(), [](const TDialog& d) { return !d.Modal; });
  if (pending >= kMaxPendingErrors) return;
  // Not modal: the failed handler has ended already; the box stays until confirmed.
  OpenDialog("message",
             "\"caption\":" + JsonString(kCaption) + ",\"text\":" + JsonString(text) +
                 ",\"kind\":\"error\"",
             false);
}

void TWebServer::FailStart(const std::string& text) {
  std::cerr << "Nimbrel: " << text << std::endl;
  if (Ending_) return;
  if (!ForcedPending_) {
    uint64_t id = OpenDialog("message",
                             "\"caption\":" + JsonString(kCaption) +
                                 ",\"text\":" + JsonString(text) + ",\"kind\":\"error\"",
                             true);
    WaitFor(id);
  }
  if (!Ending_) End();
}

std::optional<std::string> TWebServer::SaveDialog(const std::string& initialName,
                                                  const std::string& defaultExt,
                                                  const std::string& filter) {
  std::string name = initialName;
  for (;;) {
    if (Ending_ || ForcedPending_) return std::nullopt;
    std::string folder = !LastFolder_.empty() ? LastFolder_ : Config_.HomeFolder;
    uint64_t id =
        OpenDialog("save",
                   "\"caption\":" + JsonString(kCaption) + ",\"folder\":" + JsonString(folder) +
                       ",\"name\":" + JsonString(name) + ",\"ext\":" + JsonString(defaultExt) +
                       ",\"filter\":" + JsonString(filter),
                   true);
    TDialog d = WaitFor(id);
    std::string path = d.Path;
    if (d.Answer != "save" || path.empty() || path.back() == '/' ||
        path.find('\0') != std::string::npos)
      return std::nullopt;
    if (path[0] != '/') path = (folder.empty() ? std::string(".") : folder) + "/" + path;
    path = WithDefaultExtension(std::move(path), defaultExt);
    size_t slash = path.rfind('/');
    LastFolder_ = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
    // An existing file is replaced only when the test taker says so; No (the answer at hand
    // in a warning) keeps the file and goes back to the dialog.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
        AskYesNo("Файл «" + name + "» уже существует.\r\nЗаменить его?", TMessageIcon::Warning))
      return path;
  }
}

void TWebServer::OpenTarget(const std::string& target) {
  size_t colon = target.find(':');
  std::string scheme = colon == std::string::npos ? "" : target.substr(0, colon);
  bool allowed = SameTextAscii(scheme, "http") || SameTextAscii(scheme, "https") ||
                 SameTextAscii(scheme, "mailto");
  bool clean = std::none_of(target.begin(), target.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (allowed && clean && OnOpenTarget) OnOpenTarget(target);
}

// --- pages and events --------------------------------------------------------

void TWebServer::ShowHtml(const std::string& html) {
  Ready_.reset();
  ++Serial_;
  TakePage(PreparePage(html, Config_.Prefixes, Serial_));
}

// The page straight from the transformation's tree: it is not written and read once more.
void TWebServer::ShowPage(TTransformProcessor& transform) {
  Ready_.reset();
  xml::TDocPtr doc(transform.TakeResult());
  ++Serial_;
  if (!doc) {
    std::string html = transform.TakeHtml();
    // A page that large is read in pieces; the trees let go before it (the report's results)
    // are freed first, so that they are not held beside it.
    if (html.size() >= TFolding().From) Freer_.Wait();
    return TakePage(PreparePage(std::move(html), Config_.Prefixes, Serial_));
  }
  TakePage(PrepareTree(doc.get(), Config_.Prefixes, Serial_));
  Release(std::move(doc));
}

// The page's text and what it offers, under the serial it will have, while the shell waits
// for the answer's record; nothing of it is served before ShowReadyPage.
void TWebServer::ReadyPage(TTransformProcessor& transform) {
  Ready_.reset();
  xml::TDocPtr doc(transform.TakeResult());
  if (!doc) return;  // shown the way of its HTML
  TServedPage page = PrepareTree(doc.get(), Config_.Prefixes, Serial_ + 1);
  Ready_ = TReadyPage{std::move(page), std::move(doc)};
}

void TWebServer::ShowReadyPage(TTransformProcessor& transform) {
  if (!Ready_) return ShowPage(transform);
  TReadyPage ready = std::move(*Ready_);
  Ready_.reset();
  ++Serial_;
  TakePage(std::move(ready.Page));
  Release(std::move(ready.Tree));
}

void TWebServer::LetGo(xml::TDocPtr doc) {
  Release(std::move(doc));
}

namespace {

// Whether DOC holds at most LIMIT nodes (a step page holds a few hundred), without walking
// further.
bool SmallTree(xmlDoc* doc, size_t limit) {
  size_t count = 0;
  xmlNode* top = reinterpret_cast<xmlNode*>(doc);
  for (xmlNode* n = doc->children; n;) {
    if (++count > limit) return false;
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (!n->next && n->parent && n->parent != top)
      n = n->parent;
    n = n->next;
  }
  return true;
}

}  // namespace

void TWebServer::Release(xml::TDocPtr doc) {
  if (!doc) return;
  // Freed on the other thread, a small tree's frees would wait for the allocator's lock
  // beside the next request's own allocations.
  constexpr size_t kSmallTree = 4096;
  if (AfterResponse_.size() < 4 && SmallTree(doc.get(), kSmallTree))
    AfterResponse_.push_back(std::move(doc));
  else
    Freer_.Free(std::move(doc));
}

void TWebServer::Responded() {
  AfterResponse_.clear();
}

// Each group's tree served as it is: the whole page is never written only to be parsed
// again. A tree that would go through its HTML sends the page that way.
void TWebServer::ShowInGroups(TTransformProcessor& transform, std::string_view parent,
                              std::string_view part, size_t group) {
  Ready_.reset();
  const uint64_t serial = Serial_ + 1;
  TPageTargets targets;
  const bool served = transform.TransformInGroups(parent, part, group, [&](xml::TDocPtr tree) {
    std::optional<std::string> text = ServeTree(tree.get(), Config_.Prefixes, serial, targets);
    // Freed here, not on the freeing thread: that would hold the allocator's lock against
    // the drawing of the next group (a report of 1,000 questions took 1.6 times as long).
    tree.reset();
    return text;
  });
  LetGo(transform.ReleasePage());
  if (!served) return ShowPage(transform);
  Serial_ = serial;
  TakePage({transform.TakeHtml(), std::move(targets)});
}

void TWebServer::TakePage(TServedPage page) {
  Served_ = std::move(page.Html);
  Targets_ = std::move(page.Targets);
  Resources_.insert(Targets_.Resources.begin(), Targets_.Resources.end());
  Replaced_.clear();
  Broadcast("page", "{\"serial\":" + std::to_string(Serial_) + "}");
}

void TWebServer::ReplaceImage(const std::string& id, const std::string& imageBytes) {
  uint64_t seq = ++ReplaceSeq_;
  Replaced_[id] = {imageBytes, seq};
  Broadcast("timer", "{\"id\":" + JsonString(id) + ",\"n\":" + std::to_string(seq) + "}");
}

void TWebServer::ShowStatus(const std::string& text) {
  Status_ = text;
  Broadcast("status", "{\"text\":" + JsonString(text) + "}");
}

void TWebServer::ShowTimeLeft(int seconds, const std::string& text) {
  Broadcast("time", "{\"left\":" + std::to_string(seconds) + ",\"text\":" + JsonString(text) + "}");
}

std::string TWebServer::Frame(const std::string& event, const std::string& data) {
  return "event: " + event + "\ndata: " + data + "\n\n";
}

void TWebServer::Broadcast(const std::string& event, const std::string& data) {
  std::string frame = Frame(event, data);
  Sinks_.erase(std::remove_if(Sinks_.begin(), Sinks_.end(),
                              [](const std::weak_ptr<TEventSink>& s) { return s.expired(); }),
               Sinks_.end());
  // Copied: a sink may go away while we send.
  auto sinks = Sinks_;
  for (auto& weak : sinks)
    if (auto s = weak.lock()) s->Send(frame);
}

void TWebServer::CloseStreams() {
  auto sinks = std::move(Sinks_);
  Sinks_.clear();
  for (auto& weak : sinks)
    if (auto s = weak.lock()) s->Close();
}

void TWebServer::Subscribe(const std::shared_ptr<TEventSink>& sink) {
  Sinks_.push_back(sink);
  sink->Send(Frame("page", "{\"serial\":" + std::to_string(Serial_) + "}"));
  if (!Status_.empty()) sink->Send(Frame("status", "{\"text\":" + JsonString(Status_) + "}"));
  for (const TDialog& d : Dialogs_)
    if (!d.Answered) sink->Send(Frame(d.Event, d.Data));
  if (Ending_) sink->Send(Frame("closed", "{}"));
}

}  // namespace nimbrel::web
