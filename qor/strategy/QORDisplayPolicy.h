// Public: how a placement's ad is shown and measured.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// How a placement's ad is shown and measured. Every field is optional.
struct QORDisplayPolicy {
    // Fraction 0...1 of the ad's area that must be visible for an exposure.
    std::optional<double> exposureRatio;
    std::optional<std::int64_t> exposureDurationMs;
    std::optional<std::int64_t> clickThrottleMs;
    std::optional<bool> closeEnabled;
    std::optional<bool> skipEnabled;
    std::optional<double> skipAfterSeconds;
    std::optional<double> countdownSeconds;
    std::optional<double> showTimeoutSeconds;
    std::optional<bool> autoPlay;
    std::optional<bool> muted;
    std::optional<bool> resumeWhenVisible;
    std::optional<double> refreshIntervalSeconds;
    std::optional<bool> videoCompleteAutoClose;
    std::optional<bool> rewardOnVideoComplete;
    std::optional<QORRawJSON> extra;

    bool operator==(const QORDisplayPolicy&) const = default;

    platform::JsonValue toJson() const;
    static std::expected<QORDisplayPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above, with the context's reading; "extra" points into the context's document when it has one.
    static std::expected<QORDisplayPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                       const JsonDecodeContext& context);
    // The flat form on a placement object, read leniently. "exposureRatio"/"exposureMinVisiblePercent" above 1
    // is a percentage; "exposureTime"/"exposureDurationMs"/"exposureMinDurationMs" of 0 or less is 1000 ms, 1
    // to 99 are seconds, 100 and above milliseconds.
    static QORDisplayPolicy flat(const platform::JsonObject& placement, std::optional<QORRawJSON> extra);

    // The flat exposure duration rule, shared with the decision's unit summary.
    static std::int64_t normalizedExposureMilliseconds(std::int64_t raw);
};

}  // namespace qor
