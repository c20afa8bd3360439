// Internal: the real transport with every send written down.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "qor/network/HTTPClient.h"
#include "qor/network/URLSessionHTTPClient.h"

namespace qor::platform {
class HttpSession;
}

namespace qor::testkit {

// The real transport with every send written down (request and time limit) and the sends under way counted, so
// a test can wait until every answer has been read. `answerWith` replaces the transport's answers. Requests for
// which `passThrough` holds go to the transport unrecorded and are never answered from the script.
class RecordingHTTPClient final : public HTTPClient {
public:
    using Filter = std::function<bool(const URLRequest&)>;

    explicit RecordingHTTPClient(platform::HttpSession& session, Filter passThrough = {});

    HTTPResult send(URLRequest request, double timeout) override;

    std::vector<URLRequest> requests() const;
    std::vector<double> timeouts() const;
    int inFlight() const;
    void answerWith(HTTPResult answer);

private:
    URLSessionHTTPClient real_;
    Filter passThrough_;
    mutable std::mutex mutex_;
    std::vector<URLRequest> requests_;
    std::vector<double> timeouts_;
    std::optional<HTTPResult> answer_;
    int inFlight_ = 0;
};

}  // namespace qor::testkit
