#include "qor/strategy/StrategyRequest.h"

namespace qor {

std::vector<platform::URLQueryItem> StrategyRequest::toQueryItems() const {
    // Added one by one: a list built from braces would copy every text a second time.
    std::vector<platform::URLQueryItem> items;
    items.reserve(9);
    const auto add = [&](const char* name, const std::string& value) { items.push_back({name, value}); };
    add("token", token);
    add("mediaSiteId", mediaSiteId);
    add("appId", appId);
    add("osVersion", osVersion);
    add("brand", {});
    add("make", {});
    add("model", {});
    add("osType", osType);
    add("scanPackages", {});
    return items;
}

}  // namespace qor
