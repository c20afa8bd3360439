/*
 * Reads a field from a JSON object under alternative keys, tried in the caller's order. The scalar
 * readers share one loop: skip an absent key, return the first value that converts, and otherwise
 * go on, so a value of the wrong kind does not hide a usable one under a later key. Parsing of
 * numbers and flags inside texts is left to lenient_text.
 */
#include "qor/strategy/QORLenientDecoding.h"

#include <cmath>

#include "qor/platform/text/NumberText.h"
#include "qor/strategy/QORLenientText.h"

namespace qor {

using platform::JsonValue;

std::optional<std::string> decodeLenientText(const platform::JsonObject& object, QORLenientKeys keys) {
    for (std::string_view key : keys) {
        const JsonValue* value = object.find(key);
        if (value == nullptr) continue;
        switch (value->kind()) {
            case JsonValue::Kind::string: return *value->ifString();
            case JsonValue::Kind::integer: return std::to_string(*value->asInt64());
            case JsonValue::Kind::floating:
                // 4.0 gives "4"; a number for which no text is produced leaves the switch, and the
                // next key is tried.
                if (auto text = value->asDouble().and_then(platform::text::numberText)) return text;
                break;
            case JsonValue::Kind::boolean: return *value->asBool() ? "true" : "false";
            default: break;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> decodeLenientInteger(const platform::JsonObject& object, QORLenientKeys keys) {
    for (std::string_view key : keys) {
        const JsonValue* value = object.find(key);
        if (value == nullptr) continue;
        if (value->isNumber()) {
            // Asked before the double, so a large integer keeps all its digits; 15.9 is not whole
            // and goes on to the truncation, which gives 15.
            if (auto whole = value->asInt64()) return whole;
            // A fractional number is this key's answer, even when it does not fit.
            return value->asDouble().and_then(platform::text::truncatedInt64);
        }
        if (const std::string* text = value->ifString()) {
            // Unlike a number, a text that does not parse leaves the next key its chance: "15.0"
            // followed by 2 gives 2.
            if (auto parsed = lenient_text::integer(*text)) return parsed;
        }
    }
    return std::nullopt;
}

// Flags are passed over here, whereas lenientDoubleValue turns them into 1.0 or 0.0.
std::optional<double> decodeLenientDouble(const platform::JsonObject& object, QORLenientKeys keys) {
    for (std::string_view key : keys) {
        const JsonValue* value = object.find(key);
        if (value == nullptr) continue;
        if (value->isNumber()) return value->asDouble();
        if (const std::string* text = value->ifString()) {
            if (auto parsed = lenient_text::finiteDouble(*text)) return parsed;
        }
    }
    return std::nullopt;
}

std::optional<bool> decodeLenientBool(const platform::JsonObject& object, QORLenientKeys keys) {
    for (std::string_view key : keys) {
        const JsonValue* value = object.find(key);
        if (value == nullptr) continue;
        switch (value->kind()) {
            case JsonValue::Kind::boolean: return value->asBool();
            case JsonValue::Kind::integer: return *value->asInt64() != 0;
            case JsonValue::Kind::floating:
                // -0.0 compares equal to 0.0, so it reads as false and ends the search.
                if (const auto number = value->asDouble()) return *number != 0.0;
                break;
            case JsonValue::Kind::string:
                if (auto flag = lenient_text::flag(*value->ifString())) return flag;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> decodeLenientTextArray(const platform::JsonObject& object,
                                                               QORLenientKeys keys) {
    // Takes JSON texts only, without the number and flag conversions of decodeLenientText, so
    // ["x", 1] is refused as a whole.
    return decodeLenientArray<std::string>(object, keys, [](const JsonValue& element) -> std::optional<std::string> {
        if (const std::string* text = element.ifString()) return *text;
        return std::nullopt;
    });
}

QORRawJSON captureRawJSON(const platform::JsonObject& object) { return QORRawJSON(object); }

}  // namespace qor
