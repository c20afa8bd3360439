// Internal: the user agent the SDK sends, always empty.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "qor/network/UserAgentProvider.h"

namespace qor {

// The SDK collects no user agent of its own: the text is always empty. The host's own user agent, when it gives
// one, travels in the media request data instead.
class DefaultUserAgentProvider final : public UserAgentProvider {
public:
    // Neither argument is kept.
    explicit DefaultUserAgentProvider(std::function<std::optional<std::string>()> resolver = {},
                                      std::optional<std::string> fallback = std::nullopt) {
        (void)resolver;
        (void)fallback;
    }

    std::string userAgent() override { return {}; }

    static void resetCacheForTesting() {}
    static void warmUpWebViewUserAgent() {}
};

}  // namespace qor
