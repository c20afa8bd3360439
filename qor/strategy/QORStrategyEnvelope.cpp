/*
 * Reads a strategy answer into code, message and document, and writes those back. The decode
 * overloads all end in the one taking a shared body, because the raw maps keep that body alive.
 * One static field table serves reading and writing.
 */
#include "qor/strategy/QORStrategyEnvelope.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

// Read tolerantly; the document and the raw members follow the rules in decode.
const JsonRecord<QORStrategyEnvelope>& strategyEnvelopeCoding() {
    using E = QORStrategyEnvelope;
    static const JsonRecord<E> coding{
        {"code", &E::code},
        {"message", &E::message, JsonKeys{"message", "msg"}},
        {"data", &E::data, JsonKeys{}},
    };
    return coding;
}

}  // namespace

bool QORStrategyEnvelope::hasUnreadableCode() const {
    // Needs the raw members, so an envelope built without them returns false. A missing or null
    // code also counts as absent.
    if (code || !raw) return false;
    const platform::JsonValue* value = raw->find("code");
    return value != nullptr && !value->isNull();
}

std::expected<QORStrategyEnvelope, JsonDecodingError> QORStrategyEnvelope::decode(
    std::shared_ptr<const platform::JsonValue> body) {
    if (!body) return std::unexpected(JsonDecodingError{{}, "no value"});
    const JsonDecodeContext context{JsonReading::tolerant, &body};
    auto envelope = strategyEnvelopeCoding().decode(*body, context);
    if (!envelope) return envelope;
    // The table decode has succeeded, so the body is an object and the pointer is not null.
    const platform::JsonObject& object = *body->ifObject();
    envelope->raw = QORRawJSON::capture(object, context);
    // A "data" object settles the matter: if it cannot be read, the document stays unset and the
    // body is not tried.
    if (const platform::JsonValue* nested = object.find("data"); nested != nullptr && nested->isObject()) {
        if (auto data = QORStrategyData::fromJson(*nested, context)) envelope->data = std::move(*data);
        return envelope;
    }
    auto flat = QORStrategyData::fromJson(*body, context);
    if (!flat) return std::unexpected(flat.error());
    // A body such as {"code":1} leaves the document unset.
    if (!flat->placements.empty() || flat->global) envelope->data = std::move(*flat);
    return envelope;
}

std::expected<QORStrategyEnvelope, JsonDecodingError> QORStrategyEnvelope::decode(const platform::JsonValue& body) {
    return decode(std::make_shared<const platform::JsonValue>(body));
}

std::expected<QORStrategyEnvelope, JsonDecodingError> QORStrategyEnvelope::decode(platform::JsonValue&& body) {
    return decode(std::make_shared<const platform::JsonValue>(std::move(body)));
}

platform::JsonValue QORStrategyEnvelope::toJson() const { return strategyEnvelopeCoding().encode(*this); }

}  // namespace qor
