// Internal: what the HTTP session checks and rewrites of a request.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/http/HttpRequest.h"
#include "qor/platform/http/URLError.h"

// What the session checks and rewrites of a request before libcurl sees it. Internal to the HTTP session.
namespace qor::platform::detail {

// Checks what the transport would otherwise send as given (method and header tokens, header values, the
// scheme, the loopback restriction); answers the origin ("scheme://host:port") whose connection slots the
// request uses. The text is shared: a thread remembers the origins it sends to, and its transfers hold them
// without a copy of their own.
using SharedOrigin = std::shared_ptr<const std::string>;
std::expected<SharedOrigin, URLError> validateRequest(const HttpRequest& request);

// The process-wide loopback restriction that validateRequest applies (HttpSession::setLoopbackOnly).
void restrictToLoopback(bool loopbackOnly);
bool restrictedToLoopback();

// Framing is the transport's business: a caller's value for these would contradict the body it sends.
bool isReservedRequestHeader(std::string_view name);

// libcurl sends raw non-ASCII bytes as they are; such text goes out as the URL type writes it (escaped, the host
// in its ASCII form), answered here. Absent for any other text, which is sent as given.
std::optional<std::string> rewrittenWireURL(const std::string& url);

}  // namespace qor::platform::detail
