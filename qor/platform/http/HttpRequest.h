// Internal: one HTTP request as the SDK hands it to the session.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpHeaders.h"

namespace qor::platform {

// One HTTP request as the SDK hands it to the session.
struct HttpRequest {
    // The platform's default time limits, used whenever a request's own value is not a positive number.
    static constexpr double defaultTimeoutSeconds = 60.0;
    static constexpr double defaultResourceTimeoutSeconds = 7.0 * 24 * 60 * 60;
    static constexpr std::size_t defaultMaxResponseBytes = 16u * 1024 * 1024;

    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Sent for every method except GET and HEAD (where a body is ignored).
    Bytes body;
    // How long the transfer may go without progress (connecting, sending or receiving) before it fails
    // with timedOut. Zero, negative or NaN means the default of 60 s.
    double timeoutSeconds = defaultTimeoutSeconds;
    // How long the answer may take to begin: from the transfer's start (connecting included) to the first byte of
    // its header section, whatever else moves meanwhile; past it the transfer fails with timedOut. Absent, zero,
    // negative or NaN: only the inactivity limit applies.
    std::optional<double> firstByteTimeoutSeconds;
    // Received bytes count as progress for the inactivity limit only once this many came since the last progress,
    // so a body that trickles in slower than this per timeoutSeconds fails with timedOut. 0 counts every byte.
    std::size_t minimumProgressBytes = 0;
    // The limit on the whole transfer, counted from the call that starts it (waiting in line for a connection
    // counts): however a server paces its bytes, the transfer fails with timedOut by then. Absent, zero, negative
    // or NaN means the session's resource limit.
    std::optional<double> resourceTimeoutSeconds;
    // A body (or a download) larger than this fails with dataLengthExceedsMaximum.
    std::size_t maxResponseBytes = defaultMaxResponseBytes;
    // Redirects are followed (http and https only) unless this is false; then the 3xx answer is returned.
    bool followRedirects = true;

    bool operator==(const HttpRequest&) const = default;
};

}  // namespace qor::platform
