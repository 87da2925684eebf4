#pragma once
// The web host's responses: status pages, redirects, the security headers and content types.
#include <string>
#include <string_view>

#include "host/HttpMessage.h"

namespace nimbrel::web {

// The headers every response carries (nosniff, the content security policy, the
// referrer policy, and no-store unless the response sets its own caching).
void AddSecurityHeaders(THttpResponse& response);
// A short plain-text refusal (400, 403, 404, 413, 431, ...) with those headers.
THttpResponse Refusal(int status, std::string_view reason);

// A plain-text answer (the security headers are added when the server answers).
THttpResponse PlainText(int status, std::string body);
THttpResponse Forbidden();
THttpResponse NotFound();
THttpResponse MethodNotAllowed(std::string_view allow);
THttpResponse InternalError();
// The Russian page for the player's address opened without its token.
THttpResponse NoTokenPage();
THttpResponse SeeOther(const std::string& location);
// A page that goes on to LOCATION by itself (a navigation of this origin, not a redirect).
THttpResponse ForwardPage(const std::string& location);
THttpResponse NoContent();
// A 200 answer of that type.
THttpResponse Content(std::string_view contentType, std::string body);

// The type of a served resource: by its leading bytes, else by the name's extension; never a
// script type, so content of a test cannot become a script of the page.
std::string ContentTypeOf(std::string_view name, std::string_view bytes);

}  // namespace nimbrel::web
