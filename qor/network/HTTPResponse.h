#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qor/platform/Bytes.h"

namespace qor {

// One answer as the transport returns it: any status, the body as received (never decompressed here).
struct HTTPResponse {
    std::int64_t statusCode = 0;
    platform::Bytes data;
    // Seconds from handing the request to the session until the whole answer was there.
    double duration = 0;
    // Every response header under the name the transport reports; a later duplicate name wins.
    std::map<std::string, std::string> headers;

    bool operator==(const HTTPResponse&) const = default;
};

}  // namespace qor
