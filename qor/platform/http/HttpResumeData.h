// Internal: what continues an interrupted download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpHeaders.h"

namespace qor::platform {

// What continues an interrupted download: the request, where the partial file lies, how much of it is
// good, and the validators that let the server confirm the resource is unchanged (sent as If-Range).
// Encoded as a small JSON document; decoding refuses anything that is not one we wrote.
struct HttpResumeData {
    std::string url;
    HttpHeaders headers;
    double timeoutSeconds = 0;
    std::optional<double> resourceTimeoutSeconds;
    std::size_t maxResponseBytes = 0;
    bool followRedirects = true;
    // A plain file name in the destination's folder.
    std::string partialFileName;
    std::int64_t offset = 0;
    std::string entityTag;
    std::string lastModified;

    Bytes encode() const;
    static std::optional<HttpResumeData> decode(const Bytes& data);

    bool operator==(const HttpResumeData&) const = default;
};

}  // namespace qor::platform
