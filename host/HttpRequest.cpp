/*
 * Turns bytes into a THttpRequest with Beast's parser, and a response into its head. ReadRequest
 * feeds the parser, has CheckRequestHead judge the fields once the head is complete, and copies
 * the result out through ToRequest; RefusalFor maps parser errors to statuses. In both checks 0
 * means no refusal, while ReadRequest holds -1 until the request is whole or refused.
 */
#include "host/HttpRequest.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <vector>

namespace nimbrel::web {

namespace http = boost::beast::http;

int CheckRequestHead(const http::fields& head) {
  for (http::field f :
       {http::field::host, http::field::origin, http::field::cookie, http::field::content_length})
    if (head.count(f) > 1) return 400;
  size_t codings = head.count(http::field::transfer_encoding);
  if (codings > 1) return 501;
  if (codings == 1) {
    boost::beast::string_view value = head[http::field::transfer_encoding];
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    // The whole value is compared, so "Chunked" passes but "gzip, chunked" gets 501.
    if (!boost::beast::iequals(value, "chunked")) return 501;
  }
  return 0;
}

int RefusalFor(const boost::beast::error_code& ec) {
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::bad_transfer_encoding) return 501;
  // Beast's HTTP errors share one category, so the specific statuses must be picked out above or
  // they would end as 400. The three codes excluded here mean that the input ended, not that it
  // was malformed.
  if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message &&
      ec != http::error::need_more)
    return 400;
  return 0;
}

THttpRequest ToRequest(const http::request<http::string_body>& req) {
  THttpRequest r;
  r.Method = std::string(req.method_string());
  r.Target = std::string(req.target());
  if (auto it = req.find(http::field::host); it != req.end()) r.Host = std::string(it->value());
  // Origin stays unset when the field is absent, which keeps that apart from an empty value.
  if (auto it = req.find(http::field::origin); it != req.end()) r.Origin = std::string(it->value());
  if (auto it = req.find("Sec-Fetch-Site"); it != req.end()) r.FetchSite = std::string(it->value());
  if (auto it = req.find(http::field::cookie); it != req.end()) r.Cookie = std::string(it->value());
  if (auto it = req.find(http::field::content_type); it != req.end())
    r.ContentType = std::string(it->value());
  r.Body = req.body();
  return r;
}

TParsedRequest ReadRequest(std::string_view bytes) {
  TParsedRequest out;
  http::request_parser<http::string_body> parser;
  parser.header_limit(kMaxHead);
  parser.body_limit(kMaxBody);
  boost::beast::error_code ec;
  bool checked = false;
  while (!parser.is_done()) {
    // Runs once, as soon as the head is complete, so a bad head is refused without waiting for the
    // rest of the body.
    if (parser.is_header_done() && !checked) {
      checked = true;
      if (int status = CheckRequestHead(parser.get())) {
        out.Status = status;
        return out;
      }
      continue;
    }
    std::string_view rest = bytes.substr(out.Used);
    if (rest.empty()) return out;
    size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    out.Used += used;
    // The bytes ran out within the request: Status is still -1.
    if (ec == http::error::need_more || (!ec && used == 0)) return out;
    if (ec) {
      out.Status = RefusalFor(ec);
      // RefusalFor gives 0 for an input that merely ended, but 0 here would claim a whole request.
      if (out.Status == 0) out.Status = 400;
      return out;
    }
  }
  // A request without a body is done together with its head, so the loop ends before its own check
  // can run.
  if (!checked) {
    if (int status = CheckRequestHead(parser.get())) {
      out.Status = status;
      return out;
    }
  }
  out.Status = 0;
  out.Request = ToRequest(parser.get());
  return out;
}

std::string ResponseHead(const THttpResponse& r, bool keepAlive) {
  const auto status = static_cast<unsigned>(r.Status);
  const boost::beast::string_view reason = http::obsolete_reason(http::int_to_status(status));
  std::string head = "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head.append(reason.data(), reason.size());
  head += "\r\nServer: Nimbrel\r\n";
  auto field = [&head](const std::string& name, const std::string& value) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  };
  // Beast keeps the fields of one name together, after the first of them.
  const auto& fields = r.Headers;
  // Marks fields already pulled forward to join an earlier one of the same name: Set-Cookie, Vary,
  // set-cookie go out as Set-Cookie, set-cookie, Vary.
  std::vector<bool> written(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (written[i]) continue;
    field(fields[i].first, fields[i].second);
    for (size_t k = i + 1; k < fields.size(); ++k) {
      if (!written[k] && boost::beast::iequals(fields[k].first, fields[i].first)) {
        field(fields[k].first, fields[k].second);
        written[k] = true;
      }
    }
  }
  if (!keepAlive) head += "Connection: close\r\n";
  head += "Content-Length: ";
  head += std::to_string(r.Body.size());
  head += "\r\n\r\n";
  return head;
}

}  // namespace nimbrel::web
