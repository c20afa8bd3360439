#include "qor/network/URLSessionHTTPClient.h"

#include <utility>

#include "qor/platform/http/HttpSession.h"

namespace qor {

namespace {

HTTPResult answerOf(platform::HttpResult result) {
    if (!result) {
        using Code = platform::URLError::Code;
        switch (result.error().code) {
            case Code::timedOut: return std::unexpected(NetworkError::requestTimeout());
            // The server did answer, with something the SDK cannot take: a fault of the answer, which another
            // network would not mend.
            case Code::dataLengthExceedsMaximum:
            case Code::badServerResponse:
                return std::unexpected(NetworkError::invalidResponse(result.error().localizedDescription()));
            default: return std::unexpected(NetworkError::transport(result.error().localizedDescription()));
        }
    }
    platform::HttpResponse& answer = *result;
    if (answer.statusCode <= 0) return std::unexpected(NetworkError::invalidResponse());

    HTTPResponse response;
    response.statusCode = answer.statusCode;
    response.data = std::move(answer.body);
    response.duration = answer.duration;
    response.headers = std::move(answer.headers);
    return response;
}

// The timeout bounds the whole exchange, not only each silence: a server that trickles its answer a byte at a
// time must not hold a load, a strategy fetch or a tracking hit past it.
// Set in place and handed on for its one move into the session: a request's move touches every field.
URLRequest&& timed(URLRequest& request, double timeout) {
    request.timeoutSeconds = timeout;
    request.resourceTimeoutSeconds = timeout > 0 ? timeout : URLRequest::defaultTimeoutSeconds;
    return std::move(request);
}

}  // namespace

HTTPResult URLSessionHTTPClient::send(URLRequest request, double timeout) {
    return answerOf(session_->send(timed(request, timeout)));
}

namespace {

// The session's answer as the client's, and its transfer as the client's cancel.
std::function<void(platform::HttpResult)> answering(std::function<void(HTTPResult)> completion) {
    return
        [completion = std::move(completion)](platform::HttpResult result) { completion(answerOf(std::move(result))); };
}

HTTPClient::Cancel cancelling(platform::HttpTask task) {
    return [task = std::move(task)] { task.cancel(); };
}

}  // namespace

HTTPClient::Cancel URLSessionHTTPClient::start(URLRequest request, double timeout,
                                               std::function<void(HTTPResult)> completion) {
    return cancelling(session_->start(timed(request, timeout), answering(std::move(completion))));
}

HTTPClient::Cancel URLSessionHTTPClient::startAwaited(URLRequest request, double timeout,
                                                      std::function<void(HTTPResult)> completion) {
    return cancelling(session_->startAwaited(timed(request, timeout), answering(std::move(completion))));
}

HTTPClient::Cancel URLSessionHTTPClient::startOrRunHere(URLRequest request, double timeout,
                                                        std::function<void(HTTPResult)> completion) {
    return cancelling(session_->startOrDrive(timed(request, timeout), answering(std::move(completion))));
}

}  // namespace qor
