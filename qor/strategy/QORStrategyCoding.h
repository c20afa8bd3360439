#pragma once

// Member readers and writers shared by the strategy records' .cpp files: the strict nested form (absent or null
// leaves a field unset, a value of another JSON type fails the record) and the writer that leaves unset fields
// out. Internal to the strategy folder.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qor/api/QORAdType.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORAdTypeCoding.h"
#include "qor/strategy/QORRawJSON.h"
#include "qor/strategy/QORRawJSONSource.h"
#include "qor/util/JsonCoding.h"

namespace qor::strategy_coding {

using Status = std::expected<void, JsonDecodingError>;

template <class T>
Status readStrict(const platform::JsonObject& object, std::string_view key, std::optional<T>& field) {
    auto value = jsonDecodeMember<std::optional<T>>(object, key);
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// Present and not null: an ad type as strategy documents write it (never fails).
inline void readAdType(const platform::JsonObject& object, std::string_view key, std::optional<QORAdType>& field) {
    const platform::JsonValue* value = object.find(key);
    field = (value == nullptr || value->isNull()) ? std::nullopt : std::optional(decodeStrategyAdType(*value));
}

// Present and not null: must be an object.
inline Status readRaw(const platform::JsonObject& object, std::string_view key, std::optional<QORRawJSON>& field,
                      const QORRawJSONSource& source) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr || value->isNull()) {
        field.reset();
        return {};
    }
    const platform::JsonObject* members = value->ifObject();
    if (members == nullptr) return std::unexpected(jsonTypeMismatch("an object", *value).atKey(key));
    field = source.capture(*members);
    return {};
}

template <class T>
void write(platform::JsonObject& object, std::string key, const std::optional<T>& field) {
    if (field) object.set(std::move(key), JsonCoding<T>::encode(*field));
}

inline void writeAdType(platform::JsonObject& object, std::string key, const std::optional<QORAdType>& field) {
    if (field) object.set(std::move(key), encodeStrategyAdType(*field));
}

inline const platform::JsonObject* objectOrNull(const platform::JsonValue& json) { return json.ifObject(); }

}  // namespace qor::strategy_coding

// Runs a Status-returning reader and returns its error from the enclosing function.
#define QOR_STRATEGY_TRY(expr)                                            \
    do {                                                                  \
        auto qorStrategyStatus_ = (expr);                                 \
        if (!qorStrategyStatus_) return std::unexpected(qorStrategyStatus_.error()); \
    } while (false)
