#include "qor/strategy/QORReportPolicy.h"

#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

platform::JsonValue QORReportPolicy::toJson() const {
    platform::JsonObject object;
    write(object, "enableExposure", enableExposure);
    write(object, "enableClick", enableClick);
    write(object, "enableClose", enableClose);
    write(object, "enableVideoEvents", enableVideoEvents);
    write(object, "enableReward", enableReward);
    write(object, "enableWinLoss", enableWinLoss);
    write(object, "dedupeWindowSeconds", dedupeWindowSeconds);
    write(object, "requiredMacros", requiredMacros);
    write(object, "extra", extra);
    return object;
}

std::expected<QORReportPolicy, JsonDecodingError> QORReportPolicy::fromJson(const platform::JsonValue& json) {
    return decode(json, QORRawJSONSource());
}

std::expected<QORReportPolicy, JsonDecodingError> QORReportPolicy::decode(const platform::JsonValue& json,
                                                                         const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORReportPolicy policy;
    QOR_STRATEGY_TRY(readStrict(*object, "enableExposure", policy.enableExposure));
    QOR_STRATEGY_TRY(readStrict(*object, "enableClick", policy.enableClick));
    QOR_STRATEGY_TRY(readStrict(*object, "enableClose", policy.enableClose));
    QOR_STRATEGY_TRY(readStrict(*object, "enableVideoEvents", policy.enableVideoEvents));
    QOR_STRATEGY_TRY(readStrict(*object, "enableReward", policy.enableReward));
    QOR_STRATEGY_TRY(readStrict(*object, "enableWinLoss", policy.enableWinLoss));
    QOR_STRATEGY_TRY(readStrict(*object, "dedupeWindowSeconds", policy.dedupeWindowSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "requiredMacros", policy.requiredMacros));
    QOR_STRATEGY_TRY(readRaw(*object, "extra", policy.extra, source));
    return policy;
}

}  // namespace qor
