/*
 * Reads integers and text out of loosely typed JSON, giving nothing instead of an error when a
 * value does not fit. Both integer readers go through lenientInt and differ only in whether text
 * is trimmed before parsing. The two text readers return strings unchanged and differ in how they
 * format numbers that are not whole.
 */
#include "qor/network/LenientJson.h"

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

std::optional<std::int64_t> lenientInt(const platform::JsonObject& object, std::string_view key, bool trim) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr) return std::nullopt;
    // A JSON number is settled here and never reaches the text path, so trimming matters to
    // strings only.
    if (value->isNumber()) return value->asInt64();
    const std::string* text = value->ifString();
    if (text == nullptr) return std::nullopt;
    const std::string_view digits = trim ? platform::text::trimmedView(*text) : std::string_view(*text);
    if (digits.empty()) return std::nullopt;
    return platform::text::parseInt64(digits);
}

}  // namespace

std::optional<std::int64_t> decodeTrimmedLenientInt(const platform::JsonObject& object, std::string_view key) {
    return lenientInt(object, key, true);
}

std::optional<std::int64_t> decodeLenientInt(const platform::JsonObject& object, std::string_view key) {
    return lenientInt(object, key, false);
}

std::optional<std::string> decodeLenientString(const platform::JsonObject& object, std::string_view key) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->ifString()) return *text;
    // Whole numbers are tried before asDouble because a double cannot hold every integer above
    // 2^53, so large ids keep all their digits.
    if (auto whole = value->asInt64()) return std::to_string(*whole);
    return value->asDouble().transform(platform::text::doubleDescription);
}

std::optional<std::string> lenientStringFromAny(const platform::JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->ifString()) return *text;
    if (value->isInteger()) return std::to_string(*value->asInt64());
    // numberText can itself give nothing, hence and_then, which passes that on instead of nesting
    // optionals.
    if (value->isDouble()) return value->asDouble().and_then(platform::text::numberText);
    return std::nullopt;
}

}  // namespace qor
