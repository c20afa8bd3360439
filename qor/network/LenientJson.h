#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::platform {
class JsonObject;
class JsonValue;
}  // namespace qor::platform

// The tolerant value readers of the ad response records: they never fail, anything unreadable is absent.
namespace qor {

// A JSON whole number in the signed 64-bit range, or a string that, trimmed of white space and line breaks, is
// an optional sign and ASCII digits in that range ("  120\n" gives 120, "12a" and "" give nothing).
std::optional<std::int64_t> decodeTrimmedLenientInt(const platform::JsonObject& object, std::string_view key);
// As decodeTrimmedLenientInt without trimming: " 640" gives nothing.
std::optional<std::int64_t> decodeLenientInt(const platform::JsonObject& object, std::string_view key);
// A string as it is, a whole number as its digits, any other number as its shortest round-trip text.
std::optional<std::string> decodeLenientString(const platform::JsonObject& object, std::string_view key);

// Any value as text: a string itself, an integer its decimal text, another number the number's own text
// (12.0 gives "12"); nothing for anything else.
std::optional<std::string> lenientStringFromAny(const platform::JsonValue* value);

}  // namespace qor
