#pragma once

// Strict and tolerant readers of JSON object members for the wire records, and the writer helpers that leave
// absent values out. Internal to the records' .cpp files.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor::wire {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// Why a record could not be read: the decoder's sentence with the path of the offending key.
using DecodeError = std::string;
template <class T>
using Decoded = std::expected<T, DecodeError>;

DecodeError keyNotFound(std::string_view key);
DecodeError valueNotFound(std::string_view key);
DecodeError typeMismatch(std::string_view key, std::string_view expected);
DecodeError dataCorrupted(std::string_view key, std::string_view why);
// Prefixes an error from a nested value with the key it was found under.
DecodeError nested(std::string_view key, const DecodeError& error);

// The value as an object, or a type mismatch naming `what`.
Decoded<const JsonObject*> objectOf(const JsonValue& value, std::string_view what);

// Required members: present, not null, of the JSON type (no conversion between numbers and texts).
Decoded<std::string> requiredString(const JsonObject& object, std::string_view key);
Decoded<std::int64_t> requiredInt(const JsonObject& object, std::string_view key);
Decoded<double> requiredDouble(const JsonObject& object, std::string_view key);
Decoded<bool> requiredBool(const JsonObject& object, std::string_view key);
Decoded<std::vector<std::string>> requiredStringList(const JsonObject& object, std::string_view key);

// Optional members: absent or null give no value; any other type fails.
Decoded<std::optional<std::string>> optionalString(const JsonObject& object, std::string_view key);
Decoded<std::optional<std::int64_t>> optionalInt(const JsonObject& object, std::string_view key);
Decoded<std::optional<bool>> optionalBool(const JsonObject& object, std::string_view key);
Decoded<std::optional<std::vector<std::string>>> optionalStringList(const JsonObject& object, std::string_view key);
Decoded<std::optional<std::map<std::string, std::string>>> optionalStringMap(const JsonObject& object,
                                                                              std::string_view key);

// A member that is absent or null gives nullptr; otherwise the value itself.
const JsonValue* presentValue(const JsonObject& object, std::string_view key);

template <class T>
void putOptional(JsonObject& object, std::string key, const std::optional<T>& value) {
    if (value) object.set(std::move(key), JsonValue(*value));
}
JsonValue stringList(const std::vector<std::string>& list);
void putOptional(JsonObject& object, std::string key, const std::optional<std::vector<std::string>>& value);
JsonValue stringMap(const std::map<std::string, std::string>& map);

}  // namespace qor::wire

// Reads `expr` (a Decoded<T>) into `target`, returning the error from the enclosing function on failure.
#define QOR_WIRE_READ(target, expr)                                  \
    do {                                                             \
        auto qorWireRead_ = (expr);                                  \
        if (!qorWireRead_) return std::unexpected(qorWireRead_.error()); \
        target = std::move(*qorWireRead_);                           \
    } while (false)
