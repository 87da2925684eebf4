#pragma once
// How the host takes a request off the wire: Beast parses it, the head is checked
// more strictly than HTTP lets a parser be, and the result becomes the plain
// request value of host/HttpMessage.h. The socket transport and ReadRequest (for
// tests and fuzzing) go through the same checks. And how a response goes on the wire.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/HttpMessage.h"

namespace nimbrel::web {

constexpr size_t kMaxHead = 16 * 1024;

// 0 when the head is taken, else the status of its refusal: 400 for a repeated Host,
// Origin, Cookie or Content-Length (the checks read one, another reader could take the
// other), 501 for any transfer coding but one "chunked".
int CheckRequestHead(const boost::beast::http::fields& head);

// The status of the refusal for a failed read: 400 for a request the parser refuses, 413
// for a body over kMaxBody, 431 for a head over kMaxHead, 501 for a transfer coding it
// cannot take; 0 for a connection that broke, timed out or simply closed.
int RefusalFor(const boost::beast::error_code& ec);

THttpRequest ToRequest(const boost::beast::http::request<boost::beast::http::string_body>& req);

struct TParsedRequest {
  // 0 with a whole request, else the status of the refusal; -1 when BYTES end first.
  int Status = -1;
  THttpRequest Request;
  size_t Used = 0;  // the bytes of this request
};
// The request at the front of BYTES.
TParsedRequest ReadRequest(std::string_view bytes);

// The status line and header fields of R as HTTP/1.1, the bytes Beast's serializer writes
// for them: the Server field first, R's fields in order (those of one name together),
// "Connection: close" unless KEEPALIVE, the length of the body. The body follows as it is.
std::string ResponseHead(const THttpResponse& r, bool keepAlive);

}  // namespace nimbrel::web
