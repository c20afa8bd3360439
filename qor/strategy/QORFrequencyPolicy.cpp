#include "qor/strategy/QORFrequencyPolicy.h"

#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

platform::JsonValue QORFrequencyPolicy::toJson() const {
    platform::JsonObject object;
    write(object, "maxRequestPerMinute", maxRequestPerMinute);
    write(object, "maxShowPerSession", maxShowPerSession);
    write(object, "minShowIntervalSeconds", minShowIntervalSeconds);
    write(object, "maxClickPerMinute", maxClickPerMinute);
    write(object, "maxRewardPerSession", maxRewardPerSession);
    write(object, "maxRefreshPerSession", maxRefreshPerSession);
    write(object, "minRefreshIntervalSeconds", minRefreshIntervalSeconds);
    write(object, "extra", extra);
    return object;
}

std::expected<QORFrequencyPolicy, JsonDecodingError> QORFrequencyPolicy::fromJson(const platform::JsonValue& json) {
    return decode(json, QORRawJSONSource());
}

std::expected<QORFrequencyPolicy, JsonDecodingError> QORFrequencyPolicy::decode(const platform::JsonValue& json,
                                                                               const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORFrequencyPolicy policy;
    QOR_STRATEGY_TRY(readStrict(*object, "maxRequestPerMinute", policy.maxRequestPerMinute));
    QOR_STRATEGY_TRY(readStrict(*object, "maxShowPerSession", policy.maxShowPerSession));
    QOR_STRATEGY_TRY(readStrict(*object, "minShowIntervalSeconds", policy.minShowIntervalSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "maxClickPerMinute", policy.maxClickPerMinute));
    QOR_STRATEGY_TRY(readStrict(*object, "maxRewardPerSession", policy.maxRewardPerSession));
    QOR_STRATEGY_TRY(readStrict(*object, "maxRefreshPerSession", policy.maxRefreshPerSession));
    QOR_STRATEGY_TRY(readStrict(*object, "minRefreshIntervalSeconds", policy.minRefreshIntervalSeconds));
    QOR_STRATEGY_TRY(readRaw(*object, "extra", policy.extra, source));
    return policy;
}

}  // namespace qor
