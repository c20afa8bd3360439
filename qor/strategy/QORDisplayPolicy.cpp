#include "qor/strategy/QORDisplayPolicy.h"

#include <limits>

#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

platform::JsonValue QORDisplayPolicy::toJson() const {
    platform::JsonObject object;
    write(object, "exposureRatio", exposureRatio);
    write(object, "exposureDurationMs", exposureDurationMs);
    write(object, "clickThrottleMs", clickThrottleMs);
    write(object, "closeEnabled", closeEnabled);
    write(object, "skipEnabled", skipEnabled);
    write(object, "skipAfterSeconds", skipAfterSeconds);
    write(object, "countdownSeconds", countdownSeconds);
    write(object, "showTimeoutSeconds", showTimeoutSeconds);
    write(object, "autoPlay", autoPlay);
    write(object, "muted", muted);
    write(object, "resumeWhenVisible", resumeWhenVisible);
    write(object, "refreshIntervalSeconds", refreshIntervalSeconds);
    write(object, "videoCompleteAutoClose", videoCompleteAutoClose);
    write(object, "rewardOnVideoComplete", rewardOnVideoComplete);
    write(object, "extra", extra);
    return object;
}

std::expected<QORDisplayPolicy, JsonDecodingError> QORDisplayPolicy::fromJson(const platform::JsonValue& json) {
    return decode(json, QORRawJSONSource());
}

std::expected<QORDisplayPolicy, JsonDecodingError> QORDisplayPolicy::decode(const platform::JsonValue& json,
                                                                           const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORDisplayPolicy policy;
    QOR_STRATEGY_TRY(readStrict(*object, "exposureRatio", policy.exposureRatio));
    QOR_STRATEGY_TRY(readStrict(*object, "exposureDurationMs", policy.exposureDurationMs));
    QOR_STRATEGY_TRY(readStrict(*object, "clickThrottleMs", policy.clickThrottleMs));
    QOR_STRATEGY_TRY(readStrict(*object, "closeEnabled", policy.closeEnabled));
    QOR_STRATEGY_TRY(readStrict(*object, "skipEnabled", policy.skipEnabled));
    QOR_STRATEGY_TRY(readStrict(*object, "skipAfterSeconds", policy.skipAfterSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "countdownSeconds", policy.countdownSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "showTimeoutSeconds", policy.showTimeoutSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "autoPlay", policy.autoPlay));
    QOR_STRATEGY_TRY(readStrict(*object, "muted", policy.muted));
    QOR_STRATEGY_TRY(readStrict(*object, "resumeWhenVisible", policy.resumeWhenVisible));
    QOR_STRATEGY_TRY(readStrict(*object, "refreshIntervalSeconds", policy.refreshIntervalSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "videoCompleteAutoClose", policy.videoCompleteAutoClose));
    QOR_STRATEGY_TRY(readStrict(*object, "rewardOnVideoComplete", policy.rewardOnVideoComplete));
    QOR_STRATEGY_TRY(readRaw(*object, "extra", policy.extra, source));
    return policy;
}

std::int64_t QORDisplayPolicy::normalizedExposureMilliseconds(std::int64_t raw) {
    if (raw <= 0) return 1000;
    if (raw < 100) return raw * 1000;
    return raw;
}

QORDisplayPolicy QORDisplayPolicy::flat(const platform::JsonObject& placement, std::optional<QORRawJSON> extra) {
    QORDisplayPolicy policy;
    if (auto ratio = decodeLenientDouble(placement, {"exposureRatio", "exposureMinVisiblePercent"})) {
        policy.exposureRatio = *ratio > 1.0 ? *ratio / 100.0 : *ratio;
    }
    if (auto duration = decodeLenientInteger(placement, {"exposureTime", "exposureDurationMs", "exposureMinDurationMs"})) {
        policy.exposureDurationMs = normalizedExposureMilliseconds(*duration);
    }
    policy.clickThrottleMs = decodeLenientInteger(placement, {"clickThrottleMs"});
    policy.closeEnabled = decodeLenientBool(placement, {"closeEnabled"});
    policy.skipEnabled = decodeLenientBool(placement, {"skipEnabled"});
    policy.skipAfterSeconds = decodeLenientDouble(placement, {"skipAfterSeconds"});
    policy.countdownSeconds = decodeLenientDouble(placement, {"countdownSeconds"});
    policy.showTimeoutSeconds = decodeLenientDouble(placement, {"showTimeoutSeconds"});
    policy.autoPlay = decodeLenientBool(placement, {"autoPlay", "autoplay"});
    policy.muted = decodeLenientBool(placement, {"muted"});
    policy.resumeWhenVisible = decodeLenientBool(placement, {"resumeWhenVisible"});
    policy.refreshIntervalSeconds = decodeLenientDouble(placement, {"refreshIntervalSeconds", "refreshInterval"});
    policy.videoCompleteAutoClose = decodeLenientBool(placement, {"videoCompleteAutoClose"});
    policy.rewardOnVideoComplete = decodeLenientBool(placement, {"rewardOnVideoComplete"});
    policy.extra = std::move(extra);
    return policy;
}

}  // namespace qor
