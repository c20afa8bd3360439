// Internal: which frame and origin something came from.
#pragma once

#include <optional>
#include <string>

#include "qor/platform/url/URL.h"

namespace qor::platform::web {

// The origin a frame's content runs under: scheme, host and port (0 for the scheme's default). An opaque origin
// (a document without an http or https base, such as about:blank) has all three empty.
struct SecurityOrigin {
    std::string protocol;
    std::string host;
    int port = 0;

    // The origin of a document loaded from `url`: scheme and host in lower case, the port only when it is not
    // the scheme's default; opaque without an http or https URL with a host.
    static SecurityOrigin of(const std::optional<URL>& url);

    bool isOpaque() const { return protocol.empty(); }
    bool operator==(const SecurityOrigin&) const = default;
};

// Which frame something came from or goes to. Callers that accept messages or clicks only from the creative
// itself check `isMainFrame` and the origin.
struct FrameInfo {
    bool isMainFrame = true;
    // The frame's document URL, when it has one that parses.
    std::optional<URL> requestURL;
    SecurityOrigin securityOrigin;

    bool operator==(const FrameInfo&) const = default;
};

}  // namespace qor::platform::web
