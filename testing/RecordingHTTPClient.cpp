/*
 * Each send passes through the filter first, is then recorded under the mutex, and gets its answer
 * with the mutex released, so requests(), inFlight() and answerWith() can be called from other
 * threads while the real transport blocks.
 */
#include "testing/RecordingHTTPClient.h"

#include "qor/platform/http/HttpSession.h"

namespace qor::testkit {

RecordingHTTPClient::RecordingHTTPClient(platform::HttpSession& session, Filter passThrough)
    : real_(session), passThrough_(std::move(passThrough)) {}

HTTPResult RecordingHTTPClient::send(URLRequest request, double timeout) {
    if (passThrough_ && passThrough_(request)) return real_.send(std::move(request), timeout);
    std::optional<HTTPResult> scripted;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        timeouts_.push_back(timeout);
        // Copied rather than taken, so one answer serves every later recorded send until
        // answerWith replaces it.
        scripted = answer_;
        ++inFlight_;
    }
    HTTPResult result = scripted ? std::move(*scripted) : real_.send(std::move(request), timeout);
    // Counted down only once the result is in hand.
    std::lock_guard lock(mutex_);
    --inFlight_;
    return result;
}

std::vector<URLRequest> RecordingHTTPClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<double> RecordingHTTPClient::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

int RecordingHTTPClient::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void RecordingHTTPClient::answerWith(HTTPResult answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

}  // namespace qor::testkit
