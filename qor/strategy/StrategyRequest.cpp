#include "qor/strategy/StrategyRequest.h"

namespace qor {

std::vector<platform::URLQueryItem> StrategyRequest::toQueryItems() const {
    return {
        {"token", token},     {"mediaSiteId", mediaSiteId},
        {"appId", appId},     {"osVersion", osVersion},
        {"brand", ""},        {"make", ""},
        {"model", ""},        {"osType", osType},
        {"scanPackages", ""},
    };
}

}  // namespace qor
