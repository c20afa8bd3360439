// Internal: classifies a bidding failure and logs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/bidding/BiddingExceptionType.h"

namespace qor {

class BiddingContext;

namespace platform {
struct URLError;
}

// An error met while bidding, as the handler reads it: its domain, its code within the domain and its
// localized description.
struct BiddingError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    // A URL-loading failure, in its own domain with its code.
    static BiddingError from(const platform::URLError& error);
};

// Classifies a bidding failure and writes one log line about it. Stateless.
class BiddingExceptionHandler {
public:
    // A URL-loading error by its code alone (timed out -1001: networkTimeout; any other: networkError); any other
    // error by the first of these word pairs its lower-cased description holds: "timeout"/"timed out",
    // "network"/"connection", "parameter"/"invalid", "permission"/"unauthorized", "not ready"/"not initialized",
    // "platform"/"sdk"; unknown otherwise.
    BiddingExceptionType classifyException(const BiddingError& error) const;
    // Classifies, then logs the platform, type, description and the context's floor at the type's level.
    BiddingExceptionType handleBiddingException(std::optional<std::string_view> platform, const BiddingError& error,
                                                const BiddingContext* context) const;
};

}  // namespace qor
