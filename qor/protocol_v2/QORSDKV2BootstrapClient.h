#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "qor/network/HTTPClient.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORSDKV2Error.h"

namespace qor {

// Sends the second-generation init and config requests through the SDK's HTTP client.
class QORSDKV2BootstrapClient {
public:
    explicit QORSDKV2BootstrapClient(std::shared_ptr<HTTPClient> httpClient) : httpClient_(std::move(httpClient)) {}

    // POSTs one encoded request to `baseURL` + `path` ("application/x-protobuf" both ways, the request's own limit
    // 60 s) and waits at most max(`timeout`, 0.1) seconds (0.1 for NaN). Blocking: call it from a task. Returns
    // the body of a 2xx answer that has one; other statuses and empty bodies fail with the protocol error "HTTP "
    // and the status, whose operation is the path. URL and transport errors pass unchanged. Nothing is retried.
    std::expected<platform::Bytes, QORSDKV2Error> send(const platform::Bytes& body, std::string_view baseURL,
                                                       std::string_view path, double timeout) const;

    // max(timeout, 0.1); 0.1 for a value that is not a number.
    static double clampedTimeout(double timeout);

    const std::shared_ptr<HTTPClient>& httpClient() const { return httpClient_; }

private:
    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
