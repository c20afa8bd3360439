#include "qor/strategy/QORGlobalStrategy.h"

#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

std::expected<QORGlobalStrategy, JsonDecodingError> QORGlobalStrategy::decode(const platform::JsonValue& json,
                                                                             const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORGlobalStrategy global;
    const auto readPolicy = [&](std::string_view key, auto& field) -> Status {
        using Policy = typename std::remove_reference_t<decltype(field)>::value_type;
        const platform::JsonValue* value = object->find(key);
        if (value == nullptr || value->isNull()) return {};
        auto policy = Policy::decode(*value, source);
        if (!policy) return std::unexpected(policy.error().atKey(key));
        field = std::move(*policy);
        return {};
    };
    QOR_STRATEGY_TRY(readPolicy("requestPolicy", global.requestPolicy));
    QOR_STRATEGY_TRY(readPolicy("displayPolicy", global.displayPolicy));
    QOR_STRATEGY_TRY(readPolicy("reportPolicy", global.reportPolicy));
    QOR_STRATEGY_TRY(readPolicy("frequencyPolicy", global.frequencyPolicy));
    QOR_STRATEGY_TRY(readPolicy("fallbackPolicy", global.fallbackPolicy));
    QOR_STRATEGY_TRY(readRaw(*object, "raw", global.raw, source));
    return global;
}

platform::JsonValue QORGlobalStrategy::toJson() const {
    platform::JsonObject object;
    write(object, "requestPolicy", requestPolicy);
    write(object, "displayPolicy", displayPolicy);
    write(object, "reportPolicy", reportPolicy);
    write(object, "frequencyPolicy", frequencyPolicy);
    write(object, "fallbackPolicy", fallbackPolicy);
    write(object, "raw", raw);
    return object;
}

}  // namespace qor
