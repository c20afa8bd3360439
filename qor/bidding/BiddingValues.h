// Internal: small readers of the JSON maps bidding data arrives in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

// How the bidding layer reads and keeps loosely typed values (ad data, extras, platform answers).
namespace qor::bidding_values {

// A value as the platform's number objects read: any number (NaN and infinities included), and a flag as 1 or 0.
// Nothing for other kinds.
std::optional<double> numberReading(const platform::JsonValue& value);

// A copy of the entry, or nothing.
std::optional<platform::JsonValue> entry(const platform::JsonObject& map, std::string_view key);
// Stores the entry; no value removes it.
void putOrRemove(platform::JsonObject& map, std::string key, std::optional<platform::JsonValue> value);

}  // namespace qor::bidding_values
