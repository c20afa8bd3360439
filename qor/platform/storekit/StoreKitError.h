// Internal: a failure the attribution frameworks report.
#pragma once

#include <string>

namespace qor::platform {

// A failure the attribution frameworks report (StoreKit's SKAdNetwork, AdAttributionKit).
struct StoreKitError {
    std::string message;

    bool operator==(const StoreKitError&) const = default;
};

}  // namespace qor::platform
