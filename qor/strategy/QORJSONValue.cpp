/*
 * Converts one loose JSON value to a text, number or flag through the shared tolerant decoders,
 * giving an empty optional when there is no conversion.
 */
#include "qor/strategy/QORJSONValue.h"

#include "qor/base/JsonTolerant.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

std::optional<std::string> lenientStringValue(const QORJSONValue& value) {
    return jsonTolerantValue(json_tolerant::decodeLenientText(value));
}

std::optional<double> lenientDoubleValue(const QORJSONValue& value) {
    // The integer accessor comes through here too, so true gives it 1.
    if (const auto flag = value.asBool()) return *flag ? 1.0 : 0.0;
    return jsonTolerantValue(json_tolerant::decodeLenientDouble(value));
}

std::optional<std::int64_t> lenientIntValue(const QORJSONValue& value) {
    // Skips the detour through double, which would turn 9007199254740993 into 9007199254740992.
    if (value.isInteger()) return value.asInt64();
    const auto number = lenientDoubleValue(value);
    if (!number) return std::nullopt;
    return platform::text::truncatedInt64(*number);
}

std::optional<bool> lenientBoolValue(const QORJSONValue& value) {
    return jsonTolerantValue(json_tolerant::decodeLenientBool(value));
}

}  // namespace qor
