#include "qor/strategy/QORStrategyEnvelope.h"

#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

bool QORStrategyEnvelope::hasUnreadableCode() const {
    if (code || !raw) return false;
    const platform::JsonValue* value = raw->find("code");
    return value != nullptr && !value->isNull();
}

std::expected<QORStrategyEnvelope, JsonDecodingError> QORStrategyEnvelope::decode(
    std::shared_ptr<const platform::JsonValue> body) {
    if (!body) return std::unexpected(JsonDecodingError{{}, "no value"});
    const platform::JsonObject* object = body->ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", *body));
    const QORRawJSONSource source(body);
    QORStrategyEnvelope envelope;
    envelope.code = decodeLenientInteger(*object, {"code"});
    envelope.message = decodeLenientText(*object, {"message", "msg"});
    envelope.raw = source.capture(*object);
    if (const platform::JsonValue* nested = object->find("data"); nested != nullptr && nested->isObject()) {
        if (auto data = QORStrategyData::decode(*nested, source)) envelope.data = std::move(*data);
        return envelope;
    }
    auto flat = QORStrategyData::decode(*body, source);
    if (!flat) return std::unexpected(flat.error());
    if (!flat->placements.empty() || flat->global) envelope.data = std::move(*flat);
    return envelope;
}

std::expected<QORStrategyEnvelope, JsonDecodingError> QORStrategyEnvelope::decode(const platform::JsonValue& body) {
    return decode(std::make_shared<const platform::JsonValue>(body));
}

std::expected<QORStrategyEnvelope, JsonDecodingError> QORStrategyEnvelope::decode(platform::JsonValue&& body) {
    return decode(std::make_shared<const platform::JsonValue>(std::move(body)));
}

platform::JsonValue QORStrategyEnvelope::toJson() const {
    platform::JsonObject object;
    write(object, "code", code);
    write(object, "message", message);
    write(object, "data", data);
    return object;
}

}  // namespace qor
