// Internal: the HTTP client over the platform's URL session.
#pragma once

#include "qor/network/HTTPClient.h"

namespace qor::platform {
class HttpSession;
}

namespace qor {

// The HTTP client over the platform's URL session. Stateless apart from the session it was given, so one
// instance serves every service at once.
class URLSessionHTTPClient final : public HTTPClient {
public:
    // The session must outlive the client; the SDK passes the process-wide shared session.
    explicit URLSessionHTTPClient(platform::HttpSession& session) : session_(&session) {}

    platform::HttpSession& session() const { return *session_; }

    // The timeout limits both each silence and the whole transfer. A timed-out transfer fails as `requestTimeout`;
    // an answer without a status line, a malformed one or one past the size cap as `invalidResponse` with the
    // failure's description; every other failure (cancellation included) as `transport` with its description.
    HTTPResult send(URLRequest request, double timeout) override;
    // The session's own asynchronous transfer: no thread waits for it, and the completion runs on the session's
    // delegate queue.
    Cancel start(URLRequest request, double timeout, std::function<void(HTTPResult)> completion) override;
    // The session's startAwaited: the completion runs on the thread that drives the transfer, never on the pool.
    Cancel startAwaited(URLRequest request, double timeout, std::function<void(HTTPResult)> completion) override;
    // The session's startOrDrive: an idle session's exchange runs on the calling thread.
    Cancel startOrRunHere(URLRequest request, double timeout, std::function<void(HTTPResult)> completion) override;

private:
    platform::HttpSession* session_;
};

}  // namespace qor
