// Public: the maker's service addresses.
#pragma once

#include <string>

namespace qor {

// The maker's service addresses, stored as given (no trimming, no check; start-up validates them).
struct QOREnvironment {
    // Base URL (scheme and host) to which the strategy, ad and init preflight paths are appended.
    std::string apiHost;
    // URL of the report service.
    std::string reportHost;

    // The built-in addresses, or those the environment sets (see QORSettings).
    static QOREnvironment makeDefault();

    bool operator==(const QOREnvironment&) const = default;
};

}  // namespace qor
