#include "qor/strategy/QORFallbackPolicy.h"

#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

platform::JsonValue QORFallbackPolicy::toJson() const {
    platform::JsonObject object;
    write(object, "allowStaleCache", allowStaleCache);
    write(object, "allowLocalDefault", allowLocalDefault);
    write(object, "defaultRequestTimeoutSeconds", defaultRequestTimeoutSeconds);
    write(object, "defaultExposureRatio", defaultExposureRatio);
    write(object, "defaultExposureDurationMs", defaultExposureDurationMs);
    write(object, "defaultBannerRefreshIntervalSeconds", defaultBannerRefreshIntervalSeconds);
    write(object, "extra", extra);
    return object;
}

std::expected<QORFallbackPolicy, JsonDecodingError> QORFallbackPolicy::fromJson(const platform::JsonValue& json) {
    return decode(json, QORRawJSONSource());
}

std::expected<QORFallbackPolicy, JsonDecodingError> QORFallbackPolicy::decode(const platform::JsonValue& json,
                                                                             const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORFallbackPolicy policy;
    QOR_STRATEGY_TRY(readStrict(*object, "allowStaleCache", policy.allowStaleCache));
    QOR_STRATEGY_TRY(readStrict(*object, "allowLocalDefault", policy.allowLocalDefault));
    QOR_STRATEGY_TRY(readStrict(*object, "defaultRequestTimeoutSeconds", policy.defaultRequestTimeoutSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "defaultExposureRatio", policy.defaultExposureRatio));
    QOR_STRATEGY_TRY(readStrict(*object, "defaultExposureDurationMs", policy.defaultExposureDurationMs));
    QOR_STRATEGY_TRY(
        readStrict(*object, "defaultBannerRefreshIntervalSeconds", policy.defaultBannerRefreshIntervalSeconds));
    QOR_STRATEGY_TRY(readRaw(*object, "extra", policy.extra, source));
    return policy;
}

QORFallbackPolicy QORFallbackPolicy::flat(const platform::JsonObject& placement, std::optional<QORRawJSON> extra) {
    QORFallbackPolicy policy;
    policy.allowStaleCache = decodeLenientBool(placement, {"allowStaleCache"});
    policy.allowLocalDefault = decodeLenientBool(placement, {"allowLocalDefault"});
    policy.defaultRequestTimeoutSeconds = decodeLenientDouble(placement, {"defaultRequestTimeoutSeconds"});
    policy.defaultExposureRatio = decodeLenientDouble(placement, {"defaultExposureRatio"});
    policy.defaultExposureDurationMs = decodeLenientInteger(placement, {"defaultExposureDurationMs"});
    policy.defaultBannerRefreshIntervalSeconds =
        decodeLenientDouble(placement, {"defaultBannerRefreshIntervalSeconds"});
    policy.extra = std::move(extra);
    return policy;
}

}  // namespace qor
