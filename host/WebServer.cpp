#include "host/WebServer.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <openssl/crypto.h>
#include <strings.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>

#include "engine/TextTools.h"
#include "presentation/Prefixes.h"
#include "resources/BuiltinResources.h"

namespace nimbrel::web {

namespace {

constexpr std::string_view kCaption = "Nimbrel";
constexpr size_t kMaxPendingErrors = 20;
constexpr const char* kSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";
constexpr const char* kBlankPage =
    "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Nimbrel</title></head><body></body></html>";
// The player's address opened without its token (typed by hand, a lost cookie): still no
// access, but the test taker learns what to open instead.
constexpr const char* kNoTokenPage =
    "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Нужен полный адрес — Nimbrel</title><style>"
    "body{margin:0;padding:2rem 1rem;background:#fff;color:#1a1a1a;"
    "font:1.125rem/1.5 Verdana,sans-serif}"
    "main{max-width:40rem;margin:0 auto}h1{font-size:1.5rem;color:#23408e}"
    "</style></head><body><main><h1>Откройте адрес, который напечатал плеер</h1>"
    "<p>Эта страница открывается только по полному адресу со словом «token», который плеер "
    "напечатал при запуске. Скопируйте этот адрес целиком в адресную строку браузера.</p>"
    "</main></body></html>";

bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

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

// The text up to the first '?' or '#'.
std::string_view WithoutQuery(std::string_view s) {
  return s.substr(0, s.find_first_of("?#"));
}

THttpResponse Status(int status, std::string body = {}) {
  THttpResponse r;
  r.Status = status;
  r.Body = std::move(body);
  r.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

THttpResponse NoTokenPage() {
  THttpResponse r;
  r.Status = 403;
  r.Body = kNoTokenPage;
  r.Headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return r;
}

THttpResponse SeeOther(const std::string& location) {
  THttpResponse r;
  r.Status = 303;
  r.Headers.emplace_back("Location", location);
  return r;
}

THttpResponse NoContent() {
  THttpResponse r;
  r.Status = 204;
  return r;
}

std::string ContentTypeOf(std::string_view name, std::string_view bytes) {
  if (StartsWith(bytes, "GIF8")) return "image/gif";
  if (StartsWith(bytes, "\x89PNG")) return "image/png";
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(bytes, "BM")) return "image/bmp";
  std::string_view base = WithoutQuery(name);
  auto dot = base.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : base.substr(dot + 1);
  if (SameText(ext, "svg")) return "image/svg+xml";
  if (SameText(ext, "webp")) return "image/webp";
  if (SameText(ext, "ico")) return "image/x-icon";
  if (SameText(ext, "css")) return "text/css; charset=utf-8";
  if (SameText(ext, "txt")) return "text/plain; charset=utf-8";
  // Never a script type: content of a test cannot become a script of the page.
  return "application/octet-stream";
}

bool IsAnswerField(std::string_view name) {
  return name.size() >= 5 && SameText(name.substr(0, 5), "ANSW/");
}

void ScanNode(xmlNode* node, const TPrefixes& prefixes, TPageTargets& targets) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      const char* element = reinterpret_cast<const char*>(n->name);
      if (strcasecmp(element, "input") == 0 || strcasecmp(element, "select") == 0 ||
          strcasecmp(element, "textarea") == 0 || strcasecmp(element, "button") == 0) {
        xmlChar* name = xmlGetProp(n, BAD_CAST "name");
        if (name && IsAnswerField(reinterpret_cast<const char*>(name)))
          targets.Answers.insert(LowerAscii(reinterpret_cast<const char*>(name)));
        xmlFree(name);
      }
      for (xmlAttr* a = n->properties; a; a = a->next) {
        const char* attr = reinterpret_cast<const char*>(a->name);
        if (strcasecmp(attr, "href") != 0 && strcasecmp(attr, "action") != 0 &&
            strcasecmp(attr, "formaction") != 0)
          continue;
        xmlChar* raw = xmlNodeListGetString(n->doc, a->children, 1);
        std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
        xmlFree(raw);
        std::string command = prefixes.Command + "/";
        if (StartsWith(value, command)) {
          targets.Commands.insert(
              PercentDecode(WithoutQuery(std::string_view(value).substr(command.size())), false));
        } else if (strcasecmp(attr, "href") == 0 && !value.empty() && value[0] != '#' &&
                   !StartsWith(value, prefixes.TestResource) &&
                   !StartsWith(value, prefixes.SystemResource)) {
          targets.Links.insert(value);
        }
      }
    }
    ScanNode(n->children, prefixes, targets);
  }
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// Position after the opening tag whose name is TAG (case-insensitive), or npos.
size_t AfterTag(const std::string& html, std::string_view tag) {
  for (size_t pos = html.find('<'); pos != std::string::npos; pos = html.find('<', pos + 1)) {
    std::string_view rest = std::string_view(html).substr(pos + 1);
    if (rest.size() > tag.size() && SameText(rest.substr(0, tag.size()), tag)) {
      char next = rest[tag.size()];
      if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' ||
          next == '/') {
        size_t close = html.find('>', pos);
        return close == std::string::npos ? std::string::npos : close + 1;
      }
    }
  }
  return std::string::npos;
}

}  // namespace

void AddSecurityHeaders(THttpResponse& response) {
  auto& h = response.Headers;
  h.emplace_back("X-Content-Type-Options", "nosniff");
  h.emplace_back("Content-Security-Policy", kSecurityPolicy);
  // Not "no-referrer": that turns the Origin of the page's own form posts into "null".
  h.emplace_back("Referrer-Policy", "same-origin");
  if (response.Header("Cache-Control").empty()) h.emplace_back("Cache-Control", "no-store");
}

THttpResponse Refusal(int status, std::string_view reason) {
  THttpResponse r = Status(status, std::string(reason) + "\n");
  AddSecurityHeaders(r);
  return r;
}

TPrefixes DefaultPrefixes() {
  return {std::string(CommandPrefix), std::string(TestResourcePrefix),
          std::string(SystemResourcePrefix)};
}

std::string THttpResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameText(n, name)) return v;
  return {};
}

TFieldList DecodeForm(std::string_view text) {
  TFieldList fields;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name = PercentDecode(pair.substr(0, eq), true);
    std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    fields.push_back(name + "=" + value);
  }
  return fields;
}

std::optional<std::string> FieldValue(const TFieldList& fields, std::string_view name) {
  for (const std::string& f : fields) {
    size_t eq = f.find('=');
    if (std::string_view(f).substr(0, eq) == name)
      return eq == std::string::npos ? std::string() : f.substr(eq + 1);
  }
  return std::nullopt;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

// A package member's name may hold "#" or "?", which the browser would take for the start
// of a fragment or a query and cut off the name; up to the end of the source they are
// escaped, and TestResource decodes them again. The page's serialiser has already escaped
// blanks, double quotes and non-ASCII characters, so the source ends at the closing quote.
std::string RewriteTestSources(const std::string& html, const std::string& prefix) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  for (size_t hit; (hit = html.find(prefix, pos)) != std::string::npos;) {
    out.append(html, pos, hit - pos);
    out += "/res/test/";
    pos = hit + prefix.size();
    size_t end = std::min(html.find_first_of("\"<> \t\r\n", pos), html.size());
    for (; pos < end; ++pos) {
      char c = html[pos];
      out += c == '#' ? "%23" : c == '?' ? "%3F" : std::string(1, c);
    }
  }
  out.append(html, pos, std::string::npos);
  return out;
}

}  // namespace

std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  std::string out =
      ReplaceAll(html, prefixes.Command + "/", "/cmd/" + std::to_string(serial) + "/");
  out = RewriteTestSources(out, prefixes.TestResource + "/");
  return ReplaceAll(out, prefixes.SystemResource + "/", "/res/sys/");
}

bool FieldOffered(const TPageTargets& targets, const std::string& field) {
  std::string_view name = std::string_view(field).substr(0, field.find('='));
  return !IsAnswerField(name) || targets.Answers.count(LowerAscii(name)) > 0;
}

TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes) {
  TPageTargets targets;
  htmlDocPtr doc = htmlReadMemory(
      html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return targets;
  ScanNode(xmlDocGetRootElement(doc), prefixes, targets);
  xmlFreeDoc(doc);
  return targets;
}

std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  std::string page = RewritePrefixes(html, prefixes, serial);
  std::string head = "<meta name=\"nimbrel-page\" content=\"" + std::to_string(serial) +
                     "\"><script src=\"/_host/host.js\" defer></script>";
  size_t at = AfterTag(page, "head");
  if (at == std::string::npos) {
    at = AfterTag(page, "html");
    if (at != std::string::npos) head = "<head>" + head + "</head>";
  }
  if (at == std::string::npos) at = AfterTag(page, "!doctype");
  if (at == std::string::npos) at = 0;
  page.insert(at, head);
  return page;
}

// ---------------------------------------------------------------------------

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
  return SameText(host, OwnHosts_[0]) || SameText(host, OwnHosts_[1]);
}

bool TWebServer::OriginAllowed(const std::string& origin) const {
  return SameText(origin, OwnOrigins_[0]) || SameText(origin, OwnOrigins_[1]);
}

bool TWebServer::FetchSiteAllowed(const THttpRequest& request, std::string_view path) const {
  // Another port of 127.0.0.1 is the same site, so the SameSite cookie comes along with an
  // image or a link of a page served there, and such a GET carries no Origin. Commands and
  // the host's own requests come only from our pages or from the address bar.
  if (!StartsWith(path, "/cmd/") && !StartsWith(path, "/host/")) return true;
  const std::string& site = request.FetchSite;
  return site.empty() || site == "same-origin" || site == "none";
}

bool TWebServer::TokenMatches(std::string_view candidate) const {
  const std::string& token = Config_.Token;
  return !token.empty() && candidate.size() == token.size() &&
         CRYPTO_memcmp(candidate.data(), token.data(), token.size()) == 0;
}

bool TWebServer::Authorised(const THttpRequest& request, std::string_view query) const {
  std::string_view cookies = request.Cookie;
  while (!cookies.empty()) {
    size_t semi = cookies.find(';');
    std::string_view c = Trim(cookies.substr(0, semi));
    cookies = semi == std::string_view::npos ? std::string_view() : cookies.substr(semi + 1);
    size_t eq = c.find('=');
    if (eq != std::string_view::npos && c.substr(0, eq) == CookieName_ &&
        TokenMatches(c.substr(eq + 1)))
      return true;
  }
  if (auto t = FieldValue(DecodeForm(query), "token")) return TokenMatches(*t);
  return false;
}

THttpResponse TWebServer::Handle(const THttpRequest& request) {
  THttpResponse response;
  std::string_view target = request.Target;
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
  if (!HostAllowed(request.Host)) {
    response = Status(403, "Forbidden\n");
  } else if (request.Body.size() > kMaxBody) {
    response = Status(413, "Payload Too Large\n");
  } else if (request.Method == "POST" && request.Origin && !OriginAllowed(*request.Origin)) {
    response = Status(403, "Forbidden\n");
  } else if (!FetchSiteAllowed(request, path)) {
    response = Status(403, "Forbidden\n");
  } else if (path == "/" && request.Method == "GET") {
    response = Root(query, Authorised(request, ""));
  } else if (!Authorised(request, query)) {
    response =
        request.Method == "GET" && path == "/view" ? NoTokenPage() : Status(403, "Forbidden\n");
  } else {
    try {
      response = Route(request, path, query);
    } catch (const std::exception& e) {
      response = Status(500, "Internal Server Error\n");
    }
  }
  AddSecurityHeaders(response);
  return response;
}

THttpResponse TWebServer::Root(std::string_view query, bool authorised) {
  if (auto t = FieldValue(DecodeForm(query), "token"); t && TokenMatches(*t)) {
    THttpResponse r = SeeOther("/view");
    r.Headers.emplace_back(
        "Set-Cookie", CookieName_ + "=" + Config_.Token + "; HttpOnly; SameSite=Strict; Path=/");
    return r;
  }
  if (authorised) return SeeOther("/view");
  return NoTokenPage();
}

THttpResponse TWebServer::Route(const THttpRequest& request, std::string_view path,
                                std::string_view query) {
  const std::string& m = request.Method;
  bool get = m == "GET", post = m == "POST";
  bool hasQuery = request.Target.find('?') != std::string::npos;
  auto notAllowed = [](const char* allow) {
    THttpResponse r = Status(405, "Method Not Allowed\n");
    r.Headers.emplace_back("Allow", allow);
    return r;
  };
  if (path == "/view") return get ? View() : notAllowed("GET");
  if (StartsWith(path, "/cmd/"))
    return get || post ? Command(request, path.substr(5), query, hasQuery)
                       : notAllowed("GET, POST");
  if (StartsWith(path, "/res/test/"))
    return get ? TestResource(path.substr(10)) : notAllowed("GET");
  if (StartsWith(path, "/res/sys/"))
    return get ? SystemResource(path.substr(9), query) : notAllowed("GET");
  if (path == "/_host/host.js") return get ? HostScript() : notAllowed("GET");
  if (path == "/events") return get ? Events() : notAllowed("GET");
  if (path == "/host/answer") return post ? Answer(request) : notAllowed("POST");
  if (path == "/host/close") return post ? Close(request) : notAllowed("POST");
  if (path == "/host/link") return post ? Link(request) : notAllowed("POST");
  if (path == "/favicon.ico") return NoContent();
  std::string_view name = path.substr(1);
  if (!name.empty() && name.find('/') == std::string_view::npos && !StartsWith(name, "_"))
    return get ? BuiltinResource(name) : notAllowed("GET");
  return Status(404, "Not Found\n");
}

THttpResponse TWebServer::View() {
  THttpResponse r;
  r.Headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  r.Body = Served_;
  return r;
}

THttpResponse TWebServer::Command(const THttpRequest& request, std::string_view rest,
                                  std::string_view query, bool hasQuery) {
  size_t slash = rest.find('/');
  auto serial = ParseNumber(rest.substr(0, slash));
  if (serial && slash != std::string_view::npos) {
    std::string name = PercentDecode(rest.substr(slash + 1), false);
    std::optional<TFieldList> fields;
    if (request.Method == "POST")
      fields = DecodeForm(request.Body);
    else if (hasQuery)
      fields = DecodeForm(query);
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
  if (!Client_) return Status(404, "Not Found\n");
  std::string bytes;
  bool failed = false;
  try {
    bytes = Client_->ImageRequest(source);
  } catch (const std::exception& e) {
    failed = true;
    ShowError(e.what());
  }
  if (failed || bytes.empty()) return Status(404, "Not Found\n");
  THttpResponse r;
  r.Headers.emplace_back("Content-Type", ContentTypeOf(source, bytes));
  r.Body = std::move(bytes);
  return r;
}

THttpResponse TWebServer::TestResource(std::string_view name) {
  return Image(Config_.Prefixes.TestResource + "/" + PercentDecode(name, false));
}

THttpResponse TWebServer::SystemResource(std::string_view name, std::string_view query) {
  // The image the shell replaced by id, when the host script asks for it.
  if (auto id = FieldValue(DecodeForm(query), "id")) {
    auto it = Replaced_.find(*id);
    if (it != Replaced_.end()) {
      THttpResponse r;
      r.Headers.emplace_back("Content-Type", ContentTypeOf(name, it->second.Bytes));
      r.Body = it->second.Bytes;
      return r;
    }
  }
  return Image(Config_.Prefixes.SystemResource + "/" + PercentDecode(name, false));
}

THttpResponse TWebServer::BuiltinResource(std::string_view name) {
  return Image(PercentDecode(name, false));
}

THttpResponse TWebServer::HostScript() {
  auto script = resources::Find("HOST_JS");
  if (!script) return Status(404, "Not Found\n");
  THttpResponse r;
  r.Headers.emplace_back("Content-Type", "text/javascript; charset=utf-8");
  r.Body = std::string(*script);
  return r;
}

THttpResponse TWebServer::Events() {
  THttpResponse r;
  r.EventStream = true;
  r.Headers.emplace_back("Content-Type", "text/event-stream");
  r.Body = "retry: 1000\n\n";
  return r;
}

THttpResponse TWebServer::Answer(const THttpRequest& request) {
  TFieldList fields = DecodeForm(request.Body);
  auto id = ParseNumber(FieldValue(fields, "id").value_or(""));
  std::string answer = FieldValue(fields, "answer").value_or("");
  TDialog* d = id ? FindDialog(*id) : nullptr;
  if (!d || d->Answered) return NoContent();
  bool valid = (d->Event == "ask" && (answer == "yes" || answer == "no")) ||
               (d->Event == "message" && answer == "ok") ||
               (d->Event == "save" && (answer == "save" || answer == "cancel"));
  if (!valid) return Status(400, "Bad Request\n");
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

THttpResponse TWebServer::Close(const THttpRequest& request) {
  TFieldList fields = DecodeForm(request.Body);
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

THttpResponse TWebServer::Link(const THttpRequest& request) {
  TFieldList fields = DecodeForm(request.Body);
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
  auto next = Clock_.expiry() + std::chrono::milliseconds(1000);
  Clock_.expires_at(next > now ? next : now + std::chrono::milliseconds(1000));
  Clock_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Tick();
  });
}

void TWebServer::Tick() {
  if (Ending_) return;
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
  if (Ending_ || ForcedPending_) return std::nullopt;
  std::string folder = !LastFolder_.empty() ? LastFolder_ : Config_.HomeFolder;
  uint64_t id =
      OpenDialog("save",
                 "\"caption\":" + JsonString(kCaption) + ",\"folder\":" + JsonString(folder) +
                     ",\"name\":" + JsonString(initialName) + ",\"ext\":" + JsonString(defaultExt) +
                     ",\"filter\":" + JsonString(filter),
                 true);
  TDialog d = WaitFor(id);
  std::string path = d.Path;
  if (d.Answer != "save" || path.empty() || path.back() == '/' ||
      path.find('\0') != std::string::npos)
    return std::nullopt;
  if (path[0] != '/') path = (folder.empty() ? std::string(".") : folder) + "/" + path;
  size_t slash = path.rfind('/');
  std::string ext = defaultExt;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (!ext.empty() && path.find('.', slash) == std::string::npos) path += "." + ext;
  LastFolder_ = slash == 0 ? "/" : path.substr(0, slash);
  return path;
}

void TWebServer::OpenTarget(const std::string& target) {
  size_t colon = target.find(':');
  std::string scheme = colon == std::string::npos ? "" : target.substr(0, colon);
  bool allowed =
      SameText(scheme, "http") || SameText(scheme, "https") || SameText(scheme, "mailto");
  bool clean = std::none_of(target.begin(), target.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (allowed && clean && OnOpenTarget) OnOpenTarget(target);
}

// --- pages and events --------------------------------------------------------

void TWebServer::ShowHtml(const std::string& html) {
  ++Serial_;
  Served_ = ServePage(html, Config_.Prefixes, Serial_);
  Targets_ = ScanTargets(html, Config_.Prefixes);
  Replaced_.clear();
  Broadcast("page", "{\"serial\":" + std::to_string(Serial_) + "}");
}

void TWebServer::ReplaceImage(const std::string& id, const std::string& imageBytes) {
  uint64_t seq = ++ReplaceSeq_;
  Replaced_[id] = {imageBytes, seq};
  Broadcast("timer", "{\"id\":" + JsonString(id) + ",\"n\":" + std::to_string(seq) + "}");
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
  for (const TDialog& d : Dialogs_)
    if (!d.Answered) sink->Send(Frame(d.Event, d.Data));
  if (Ending_) sink->Send(Frame("closed", "{}"));
}

}  // namespace nimbrel::web
