/*
 * Builds the host's HTTP answers as plain values; nothing here sends them or keeps state between
 * calls. The status answers go through PlainText and the HTML pages through Content, while the
 * redirect and the empty answer fill in a response directly. Only Refusal adds the security
 * headers itself; the other builders leave that to a later AddSecurityHeaders call. ContentTypeOf
 * stands apart and picks the type a caller can pass to Content.
 */
#include "host/Responses.h"

#include <utility>

#include "util/TextTools.h"

namespace nimbrel::web {

namespace {

// Scripts load only from the host's own origin and inline ones do not run, whereas inline styles
// are allowed, which the style block of kNoTokenPage needs.
constexpr const char* kSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";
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

}  // namespace

// Call it once per response, after any Cache-Control of its own is set: the first three headers
// are appended without looking for earlier ones, so a second call would repeat them.
void AddSecurityHeaders(THttpResponse& response) {
  auto& h = response.Headers;
  h.emplace_back("X-Content-Type-Options", "nosniff");
  h.emplace_back("Content-Security-Policy", kSecurityPolicy);
  // Not "no-referrer": that turns the Origin of the page's own form posts into "null".
  h.emplace_back("Referrer-Policy", "same-origin");
  if (response.Header("Cache-Control").empty()) h.emplace_back("Cache-Control", "no-store");
}

// The session writes this answer straight out for a request that never reaches the server's
// Handle, so the headers have to be added here.
THttpResponse Refusal(int status, std::string_view reason) {
  THttpResponse r = PlainText(status, std::string(reason) + "\n");
  AddSecurityHeaders(r);
  return r;
}

THttpResponse PlainText(int status, std::string body) {
  THttpResponse r;
  r.Status = status;
  r.Body = std::move(body);
  r.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

THttpResponse Forbidden() {
  return PlainText(403, "Forbidden\n");
}

THttpResponse NotFound() {
  return PlainText(404, "Not Found\n");
}

THttpResponse MethodNotAllowed(std::string_view allow) {
  THttpResponse r = PlainText(405, "Method Not Allowed\n");
  r.Headers.emplace_back("Allow", std::string(allow));
  return r;
}

THttpResponse InternalError() {
  return PlainText(500, "Internal Server Error\n");
}

// Content leaves the default status, so 403 is set afterwards.
THttpResponse NoTokenPage() {
  THttpResponse r = Content("text/html; charset=utf-8", kNoTokenPage);
  r.Status = 403;
  return r;
}

THttpResponse ForwardPage(const std::string& location) {
  return Content("text/html; charset=utf-8",
                 "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                 "<meta http-equiv=\"refresh\" content=\"0;url=" +
                     location + "\"><title>Nimbrel</title></head><body><p><a href=\"" + location +
                     "\">Открыть тест</a></p></body></html>");
}

// After a form post, 303 makes the browser fetch the location with GET, so reloading the page does
// not post again.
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

THttpResponse Content(std::string_view contentType, std::string body) {
  THttpResponse r;
  r.Headers.emplace_back("Content-Type", std::string(contentType));
  r.Body = std::move(body);
  return r;
}

// The bytes win over the name: data starting with "GIF8" is image/gif even when the name ends in
// ".css".
std::string ContentTypeOf(std::string_view name, std::string_view bytes) {
  if (bytes.starts_with("GIF8")) return "image/gif";
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("BM")) return "image/bmp";
  // The query and fragment are cut first, so "a.svg?v=1.2" gives "svg" and not "2".
  std::string_view base = name.substr(0, name.find_first_of("?#"));
  auto dot = base.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : base.substr(dot + 1);
  if (SameTextAscii(ext, "svg")) return "image/svg+xml";
  if (SameTextAscii(ext, "webp")) return "image/webp";
  if (SameTextAscii(ext, "ico")) return "image/x-icon";
  if (SameTextAscii(ext, "css")) return "text/css; charset=utf-8";
  if (SameTextAscii(ext, "txt")) return "text/plain; charset=utf-8";
  // Names without a dot and unlisted extensions, "js" and "html" among them, end here; with
  // nosniff the browser does not guess another type.
  return "application/octet-stream";
}

}  // namespace nimbrel::web
