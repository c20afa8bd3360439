// Internal: what a strategy fetch sends about the app, the device and the placement.
#pragma once

#include <string>
#include <vector>

#include "qor/platform/url/URLComponents.h"

namespace qor {

// What a strategy fetch sends about the app, the device and the placement.
struct StrategyRequest {
    std::string mediaSiteId;
    std::string appId;
    std::string osVersion;
    std::string brand;
    std::string make;
    std::string model;
    std::string osType;
    std::string scanPackages;
    std::string token;

    // Exactly nine items in a fixed order: token, mediaSiteId, appId, osVersion, brand, make, model, osType,
    // scanPackages, each with a value. Brand, make, model and the package list are always sent empty: the record
    // carries them, but they never leave the device through this request.
    std::vector<platform::URLQueryItem> toQueryItems() const;

    bool operator==(const StrategyRequest&) const = default;
};

}  // namespace qor
