// Public: which fallbacks a placement allows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// Which fallbacks a placement allows and the defaults they use. Every field is optional.
struct QORFallbackPolicy {
    // An expired cached strategy may serve (unset reads as false).
    std::optional<bool> allowStaleCache;
    // The local default decision may serve (unset reads as true after the merge).
    std::optional<bool> allowLocalDefault;
    std::optional<double> defaultRequestTimeoutSeconds;
    std::optional<double> defaultExposureRatio;
    std::optional<std::int64_t> defaultExposureDurationMs;
    std::optional<double> defaultBannerRefreshIntervalSeconds;
    std::optional<QORRawJSON> extra;

    bool operator==(const QORFallbackPolicy&) const = default;

    platform::JsonValue toJson() const;
    static std::expected<QORFallbackPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above, with the context's reading; "extra" points into the context's document when it has one.
    static std::expected<QORFallbackPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                        const JsonDecodeContext& context);
    // The flat form on a placement object: the same key names, read leniently, no unit conversion.
    static QORFallbackPolicy flat(const platform::JsonObject& placement, std::optional<QORRawJSON> extra);
};

}  // namespace qor
