/*
 * Reduces an optional URL to an origin that can be compared field by field: input without an http
 * or https scheme and a host gives the empty, opaque origin, and the rest is lowercased first.
 */
#include "qor/platform/web/FrameInfo.h"

#include <cctype>

namespace qor::platform::web {

namespace {

std::string asciiLowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

SecurityOrigin SecurityOrigin::of(const std::optional<URL>& url) {
    if (!url || !url->scheme()) return {};
    std::string scheme = asciiLowercased(*url->scheme());
    const auto host = url->host();
    if ((scheme != "http" && scheme != "https") || !host || host->empty()) return {};
    int port = url->port().value_or(0);
    if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) port = 0;
    return {std::move(scheme), asciiLowercased(*host), port};
}

}  // namespace qor::platform::web
