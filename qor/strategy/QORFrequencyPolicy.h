// Public: a placement's frequency limits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// A placement's frequency limits. A limit applies only when it is set and greater than zero.
struct QORFrequencyPolicy {
    // Per sliding 60 seconds.
    std::optional<std::int64_t> maxRequestPerMinute;
    std::optional<std::int64_t> maxShowPerSession;
    std::optional<double> minShowIntervalSeconds;
    // Per sliding 60 seconds.
    std::optional<std::int64_t> maxClickPerMinute;
    std::optional<std::int64_t> maxRewardPerSession;
    std::optional<std::int64_t> maxRefreshPerSession;
    std::optional<double> minRefreshIntervalSeconds;
    std::optional<QORRawJSON> extra;

    bool operator==(const QORFrequencyPolicy&) const = default;

    platform::JsonValue toJson() const;
    static std::expected<QORFrequencyPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above, with the context's reading; "extra" points into the context's document when it has one.
    static std::expected<QORFrequencyPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                         const JsonDecodeContext& context);
};

}  // namespace qor
