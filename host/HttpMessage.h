#pragma once
// The web host's requests and responses as plain values: the request as the transport read
// it, the same request parsed once for the handlers, and the encodings they share.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Host.h"

namespace nimbrel::web {

constexpr size_t kMaxBody = 1024 * 1024;

// A request as it came from the connection.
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

// A request as every handler takes it.
struct TRequest {
  std::string Method;
  std::string Path;       // the target up to the first "?"
  bool HasQuery = false;  // the target has a "?"
  TFieldList Query;       // the text after the "?", decoded as a form
  TFieldList Form;        // the body decoded as a form
  std::vector<std::pair<std::string, std::string>> Cookies;  // name and value, in order
  std::string Host;
  std::optional<std::string> Origin;
  std::string FetchSite;
  size_t BodySize = 0;
  std::string Tail;  // the path after the prefix of the handler's route
};

// Parses path, query, cookies and form; a body over kMaxBody is left undecoded.
TRequest ParseRequest(const THttpRequest& request);

// An application/x-www-form-urlencoded text as the ordered "name=value" list,
// names and values decoded into their bytes.
TFieldList DecodeForm(std::string_view text);
// The value of the first field of that name.
std::optional<std::string> FieldValue(const TFieldList& fields, std::string_view name);
// A text as a JSON string literal.
std::string JsonString(std::string_view text);

}  // namespace nimbrel::web
