// Internal: an HTTP answer of any status.
#pragma once

#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpHeaders.h"

namespace qor::platform {

// An HTTP answer of any status. Bodies arrive as sent (no content decoding).
struct HttpResponse {
    int statusCode = 0;
    // Every header of the final answer (after redirects); a later duplicate name replaces an earlier one.
    HttpHeaders headers;
    Bytes body;
    // Seconds on the installed clock from handing the request to the session until the answer was complete.
    double duration = 0;
    // The URL that answered, after redirects.
    std::string url;

    bool operator==(const HttpResponse&) const = default;
};

}  // namespace qor::platform
