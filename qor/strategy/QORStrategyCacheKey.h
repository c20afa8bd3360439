// Internal: the identity of a cached strategy.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// The identity of a cached strategy: the app, the SDK, the platform, the environment and, unless the entry
// covers every placement, one placement. An unset placement and an empty one are different keys.
struct QORStrategyCacheKey {
    std::string appId;
    std::string appBundle;
    std::string appVersion;
    std::string sdkVersion;
    std::string platform;
    std::string environmentKey;
    std::optional<std::string> mediaSiteId;

    bool operator==(const QORStrategyCacheKey&) const = default;

    // The six texts in order, then a presence marker and the placement.
    std::size_t hash() const;

    // The seven keys by field name; "mediaSiteId" left out when unset.
    platform::JsonValue toJson() const;
    // The six texts required, "mediaSiteId" optional.
    static std::expected<QORStrategyCacheKey, JsonDecodingError> fromJson(const platform::JsonValue& json);
};

}  // namespace qor

template <>
struct std::hash<qor::QORStrategyCacheKey> {
    std::size_t operator()(const qor::QORStrategyCacheKey& key) const noexcept { return key.hash(); }
};
