#pragma once

#include <string>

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

    bool operator==(const StrategyRequest&) const = default;
};

}  // namespace qor
