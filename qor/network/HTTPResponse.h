// Internal: one answer as the transport returns it.
#pragma once

#include <cstdint>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpHeaders.h"

namespace qor {

// One answer as the transport returns it: any status, the body as received (never decompressed here).
struct HTTPResponse {
    std::int64_t statusCode = 0;
    platform::Bytes data;
    // Seconds from handing the request to the session until the whole answer was there.
    double duration = 0;
    // Every response header under the name the transport reports; names compare without regard to case and a
    // later duplicate wins.
    platform::HttpHeaders headers;

    bool operator==(const HTTPResponse&) const = default;
};

}  // namespace qor
