#pragma once

#include <expected>

#include "qor/network/HTTPResponse.h"
#include "qor/network/NetworkError.h"
#include "qor/platform/http/HttpRequest.h"

namespace qor {

// The request record the SDK's services build and hand to the transport.
using URLRequest = platform::HttpRequest;
using HTTPResult = std::expected<HTTPResponse, NetworkError>;

// The one road from the SDK's services to the network. It sends, waits and classifies transport failures; it
// never retries, never judges the status code and never decodes the body.
class HTTPClient {
public:
    virtual ~HTTPClient() = default;

    // Sends `request` with its time limit replaced by `timeout` seconds and blocks until the answer is complete.
    // Call it from a task: cancelling the task ends the transfer, which then fails as `transport`.
    virtual HTTPResult send(const URLRequest& request, double timeout) = 0;
};

}  // namespace qor
