/*
 * Splits a request the transport has read into path, field lists and cookies, and quotes text for
 * JSON. ParseRequest cuts the target at its first "?" and sends both query and body through
 * DecodeForm, whose "name=value" strings FieldValue later searches. The functions work on their
 * arguments alone and share no state.
 */
#include "host/HttpMessage.h"

#include <cstdio>

#include "util/TextTools.h"

namespace nimbrel::web {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string THttpResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameTextAscii(n, name)) return v;
  return {};
}

TRequest ParseRequest(const THttpRequest& request) {
  TRequest r;
  r.Method = request.Method;
  std::string_view target = request.Target;
  size_t q = target.find('?');
  // Without a "?" q is npos and substr takes the whole target; "/a?b=1?c" gives the path "/a" and
  // the query "b=1?c".
  r.Path = std::string(target.substr(0, q));
  r.HasQuery = q != std::string_view::npos;
  if (r.HasQuery) r.Query = DecodeForm(target.substr(q + 1));
  // An oversized body leaves Form empty, but BodySize below still gets its real size, so the two
  // cases can be told apart.
  if (request.Body.size() <= kMaxBody) r.Form = DecodeForm(request.Body);
  std::string_view cookies = request.Cookie;
  while (!cookies.empty()) {
    size_t semi = cookies.find(';');
    std::string_view c = TrimBlanks(cookies.substr(0, semi));
    cookies = semi == std::string_view::npos ? std::string_view() : cookies.substr(semi + 1);
    size_t eq = c.find('=');
    // "a=1; b=x=y; c" gives a with "1" and b with "x=y"; the piece without "=" is dropped.
    if (eq != std::string_view::npos)
      r.Cookies.emplace_back(std::string(c.substr(0, eq)), std::string(c.substr(eq + 1)));
  }
  r.Host = request.Host;
  r.Origin = request.Origin;
  r.FetchSite = request.FetchSite;
  r.BodySize = request.Body.size();
  return r;
}

TFieldList DecodeForm(std::string_view text) {
  TFieldList fields;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // "a=1&&b" gives "a=1" and "b=": empty pieces vanish, a bare name gets an empty value.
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

}  // namespace nimbrel::web
