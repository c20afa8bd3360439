// Internal: what the init preflight announces about the app and the device.
#pragma once

#include <string>
#include <vector>

#include "qor/platform/url/URLComponents.h"

namespace qor {

// What the init preflight announces about the app and the device.
struct InitPreflightRequest {
    std::string appId;
    std::string osVersion;
    std::string brand;
    std::string make;
    std::string model;
    std::string osType;
    // Sent to the service as given; never logged.
    std::string token;

    // Seven items, token first: "token", "appId", "osVersion", "brand", "make", "model", "osType"; empty texts
    // are sent too.
    std::vector<platform::URLQueryItem> toQueryItems() const;

    bool operator==(const InitPreflightRequest&) const = default;
};

}  // namespace qor
