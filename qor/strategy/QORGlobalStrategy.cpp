/*
 * Maps the global policies to and from JSON through one shared table. Both fromJson overloads end
 * in the two-argument one, which forces the strict reading before it decodes, so a caller's
 * tolerant context does not loosen this record.
 */
#include "qor/strategy/QORGlobalStrategy.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

const JsonRecord<QORGlobalStrategy>& globalStrategyCoding() {
    using G = QORGlobalStrategy;
    static const JsonRecord<G> coding{
        {"requestPolicy", &G::requestPolicy},   {"displayPolicy", &G::displayPolicy},
        {"reportPolicy", &G::reportPolicy},     {"frequencyPolicy", &G::frequencyPolicy},
        {"fallbackPolicy", &G::fallbackPolicy}, {"raw", &G::raw},
    };
    return coding;
}

}  // namespace

std::expected<QORGlobalStrategy, JsonDecodingError> QORGlobalStrategy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORGlobalStrategy, JsonDecodingError> QORGlobalStrategy::fromJson(const platform::JsonValue& json,
                                                                                const JsonDecodeContext& context) {
    // Strict wherever the record stands.
    JsonDecodeContext strict = context;
    // Changed on a copy, so the rest of the caller's context, such as the document that raw maps
    // point into, still reaches the decoder.
    strict.reading = JsonReading::strict;
    return globalStrategyCoding().decode(json, strict);
}

platform::JsonValue QORGlobalStrategy::toJson() const { return globalStrategyCoding().encode(*this); }

}  // namespace qor
