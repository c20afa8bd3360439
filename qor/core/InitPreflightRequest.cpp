/*
 * Turns a request into query items holding the raw values; escaping is left to whoever builds the
 * URL.
 */
#include "qor/core/InitPreflightRequest.h"

namespace qor {

std::vector<platform::URLQueryItem> InitPreflightRequest::toQueryItems() const {
    return {
        {"token", token}, {"appId", appId}, {"osVersion", osVersion}, {"brand", brand},
        {"make", make},   {"model", model}, {"osType", osType},
    };
}

}  // namespace qor
