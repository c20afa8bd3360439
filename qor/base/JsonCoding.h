// Public: how each type becomes a JSON value and back, for the JSON coder.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qor/base/JsonDecodingError.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// How a type becomes a JSON value and back, for the JSON coder. Built in: JsonValue, bool, integers, floating
// point, text, Date (seconds since 2001-01-01T00:00:00Z), Bytes (standard Base64 text), std::optional (null when
// absent), std::vector (an array) and std::map with text keys (an object). A record type opts in with a
// `toJson() const` member and a static `fromJson(const JsonValue&)`, written from its member list (JsonRecord).
// Decoding reads only the keys a type asks for; other keys are ignored. A failure names its coding path.
template <class T>
struct JsonCoding;

// The general JsonCoding is declared but not defined, so a type without a coding makes this false
// instead of breaking the build. The codings of optionals, lists and maps repeat it in their
// requires clauses, so a list can be encoded just when its elements can.
template <class T>
concept JsonEncodable = requires(const T& value) {
    { JsonCoding<T>::encode(value) } -> std::same_as<platform::JsonValue>;
};

// Kept apart from encoding, so that a type may qualify for one direction alone. The result type
// must match exactly; one that merely converts does not count.
template <class T>
concept JsonDecodable = requires(const platform::JsonValue& json) {
    { JsonCoding<T>::decode(json) } -> std::same_as<std::expected<T, JsonDecodingError>>;
};

// Passes any JSON through unchanged, null included, so neither direction can fail.
template <>
struct JsonCoding<platform::JsonValue> {
    static platform::JsonValue encode(const platform::JsonValue& value) { return value; }
    static std::expected<platform::JsonValue, JsonDecodingError> decode(const platform::JsonValue& json) {
        return json;
    }
};

template <>
struct JsonCoding<bool> {
    static platform::JsonValue encode(bool value) { return value; }
    static std::expected<bool, JsonDecodingError> decode(const platform::JsonValue& json) {
        // Nothing is converted: a 1 is refused, not read as true.
        if (const auto value = json.asBool()) return *value;
        return std::unexpected(jsonTypeMismatch("a boolean", json));
    }
};

// std::integral holds for bool as well, which has its own coding that refuses numbers.
template <std::integral T>
    requires(!std::same_as<T, bool>)
struct JsonCoding<T> {
    static platform::JsonValue encode(T value) { return value; }
    static std::expected<T, JsonDecodingError> decode(const platform::JsonValue& json) {
        // Separates a value that is no number from a number that does not fit, as the two get
        // different messages.
        if (!json.asDouble()) return std::unexpected(jsonTypeMismatch("an integer", json));
        // Only an unsigned type of at least 64 bits can hold values above the std::int64_t range;
        // the others go straight to the plain range check.
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            // Integers past the signed range arrive as floating-point numbers.
            if (const auto whole = json.asInt64()) {
                // A negative number falls through to the error below. The floating-point branch is
                // not tried for it, because asInt64 did give a value.
                if (*whole >= 0) return static_cast<T>(*whole);
            } else if (const double value = json.asDouble().value_or(0);
                       value >= 0x1p63 && value < 0x1p64 && value == static_cast<double>(static_cast<T>(value))) {
                // The bounds let through 2^63 up to, but not including, 2^64. They are tested
                // before any cast, since converting a double outside the target's range is
                // undefined. 9223372036854775808 is 2^63 and passes.
                return static_cast<T>(value);
            }
        } else if (const auto whole = json.asInt64()) {
            // std::in_range compares by value whatever the signs: 256 fails for std::uint8_t, and
            // -1 fails for std::uint32_t instead of wrapping round.
            if (std::in_range<T>(*whole)) return static_cast<T>(*whole);
        }
        // Reached by fractions such as 2.5 as well as by whole numbers out of range.
        return std::unexpected(JsonDecodingError{{}, "number does not fit the integer type"});
    }
};

template <std::floating_point T>
struct JsonCoding<T> {
    // Infinity and NaN pass through here, as there is no way to report an error; they are refused
    // when the tree is written.
    static platform::JsonValue encode(T value) { return value; }
    static std::expected<T, JsonDecodingError> decode(const platform::JsonValue& json) {
        const auto value = json.asDouble();
        if (!value) return std::unexpected(jsonTypeMismatch("a number", json));
        if constexpr (sizeof(T) < sizeof(double)) {
            // Casting a double beyond the narrower type's range is undefined, so size is checked
            // first. For float the limit is about 3.4e38: 1e300 is refused, while 0.1 passes and
            // is merely rounded.
            if (*value > static_cast<double>(std::numeric_limits<T>::max()) ||
                *value < -static_cast<double>(std::numeric_limits<T>::max())) {
                return std::unexpected(JsonDecodingError{{}, "number does not fit the floating-point type"});
            }
        }
        return static_cast<T>(*value);
    }
};

template <>
struct JsonCoding<std::string> {
    static platform::JsonValue encode(const std::string& value) { return value; }
    static std::expected<std::string, JsonDecodingError> decode(const platform::JsonValue& json) {
        // Copies, because the tree is const and may be read again. The reading that moves texts
        // out is in DefaultCoding, which comes here only when it does not take them.
        if (const std::string* text = json.ifString()) return *text;
        return std::unexpected(jsonTypeMismatch("text", json));
    }
};

template <>
struct JsonCoding<platform::Date> {
    static platform::JsonValue encode(platform::Date value) { return platform::JsonValue::fromDate(value); }
    static std::expected<platform::Date, JsonDecodingError> decode(const platform::JsonValue& json) {
        if (const auto date = json.asDate()) return *date;
        return std::unexpected(jsonTypeMismatch("a number of seconds", json));
    }
};

// Bytes are data, written as Base64 text, not as an array of numbers.
template <>
struct JsonCoding<platform::Bytes> {
    static platform::JsonValue encode(const platform::Bytes& value) { return platform::JsonValue::fromBytes(value); }
    static std::expected<platform::Bytes, JsonDecodingError> decode(const platform::JsonValue& json) {
        // The kind is checked first, so a number is reported as the wrong type and only real text
        // can get the Base64 message.
        if (!json.isString()) return std::unexpected(jsonTypeMismatch("Base64 text", json));
        if (auto bytes = json.asBytes()) return std::move(*bytes);
        return std::unexpected(JsonDecodingError{{}, "text is not valid Base64"});
    }
};

// Null stands for absence both ways, so nested optionals do not survive a round trip: an outer
// optional holding an empty inner one is written as null and read back as unset. An error of the
// inner value passes on as it is, since an optional adds no step to the path.
template <class T>
struct JsonCoding<std::optional<T>> {
    static platform::JsonValue encode(const std::optional<T>& value)
        requires JsonEncodable<T>
    {
        return value ? JsonCoding<T>::encode(*value) : platform::JsonValue();
    }
    static std::expected<std::optional<T>, JsonDecodingError> decode(const platform::JsonValue& json)
        requires JsonDecodable<T>
    {
        if (json.isNull()) return std::optional<T>();
        auto value = JsonCoding<T>::decode(json);
        if (!value) return std::unexpected(std::move(value.error()));
        return std::optional<T>(std::move(*value));
    }
};

// Lists of std::uint8_t are left out so that bytes are not written as an array of numbers; the
// Bytes coding handles those.
template <class T>
    requires(!std::same_as<T, std::uint8_t>)
struct JsonCoding<std::vector<T>> {
    static platform::JsonValue encode(const std::vector<T>& values)
        requires JsonEncodable<T>
    {
        platform::JsonArray array;
        array.reserve(values.size());
        for (const T& value : values) array.push_back(JsonCoding<T>::encode(value));
        return array;
    }
    static std::expected<std::vector<T>, JsonDecodingError> decode(const platform::JsonValue& json)
        requires JsonDecodable<T>
    {
        const platform::JsonArray* array = json.ifArray();
        if (!array) return std::unexpected(jsonTypeMismatch("an array", json));
        std::vector<T> values;
        values.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            auto value = JsonCoding<T>::decode((*array)[i]);
            // The first bad element ends the reading and the values read so far are dropped. An
            // element that failed at "price" in place 1 comes out as "[1].price".
            if (!value) return std::unexpected(value.error().atIndex(i));
            values.push_back(std::move(*value));
        }
        return values;
    }
};

// Written in the map's own key order, so equal maps give the same text.
template <class T>
struct JsonCoding<std::map<std::string, T>> {
    static platform::JsonValue encode(const std::map<std::string, T>& values)
        requires JsonEncodable<T>
    {
        platform::JsonObject object;
        for (const auto& [key, value] : values) object.set(key, JsonCoding<T>::encode(value));
        return object;
    }
    static std::expected<std::map<std::string, T>, JsonDecodingError> decode(const platform::JsonValue& json)
        requires JsonDecodable<T>
    {
        const platform::JsonObject* object = json.ifObject();
        if (!object) return std::unexpected(jsonTypeMismatch("an object", json));
        std::map<std::string, T> values;
        for (const auto& [key, member] : *object) {
            auto value = JsonCoding<T>::decode(member);
            // The member's key becomes a path step, so a number under "k" in a map of texts fails
            // at "k".
            if (!value) return std::unexpected(value.error().atKey(key));
            // emplace does not overwrite: should a key come up twice, the first value stays.
            values.emplace(key, std::move(*value));
        }
        return values;
    }
};

// Record types: a `toJson() const` member and a static `fromJson(const JsonValue&)`.
template <class T>
    requires requires(const T& value, const platform::JsonValue& json) {
        { value.toJson() } -> std::convertible_to<platform::JsonValue>;
        { T::fromJson(json) } -> std::same_as<std::expected<T, JsonDecodingError>>;
    }
// A record needs both members to match, even if it is only ever read. No JsonDecodeContext comes
// through here; nested reading and decodeTakingTexts call the record's two-argument fromJson
// themselves.
struct JsonCoding<T> {
    static platform::JsonValue encode(const T& value) { return value.toJson(); }
    static std::expected<T, JsonDecodingError> decode(const platform::JsonValue& json) { return T::fromJson(json); }
};

}  // namespace qor
