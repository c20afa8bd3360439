// Internal: the result of a tolerant JSON read, a value or why there is none.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::platform {
class JsonValue;
}

namespace qor {

// Why a tolerant reader gives no value: `next` lets a member with alternative keys try its next key; `none`
// settles the member as unset.
enum class JsonMiss { next, none };

template <class V>
using JsonTolerant = std::expected<V, JsonMiss>;

// A tolerant reader turns one present value (null included) into a V or a miss. It never fails a record.
template <class V>
using JsonTolerantReader = JsonTolerant<V> (*)(const platform::JsonValue&);

// The value, or nothing for a miss of either kind.
template <class V>
std::optional<V> jsonTolerantValue(JsonTolerant<V> read) {
    if (!read) return std::nullopt;
    return std::move(*read);
}

// The tolerant readers the records use, by the rules of the answers they read. None of them reads a number
// beyond the double range.
namespace json_tolerant {

// A whole number within 64 bits (120.0 counts), or a text that is an optional sign and ASCII digits within
// 64 bits ("12a", "" and " 12" give nothing).
JsonTolerant<std::int64_t> decodeLenientInt(const platform::JsonValue& value);
// As decodeLenientInt, the text first trimmed of white space and line breaks (" 120\n" gives 120).
JsonTolerant<std::int64_t> decodeTrimmedLenientInt(const platform::JsonValue& value);
// A text as it is; a whole number within 64 bits as its digits (12.0 gives "12"); another number as its
// shortest round-trip text (1e300 gives "1e+300").
JsonTolerant<std::string> decodeLenientString(const platform::JsonValue& value);

// The readers of strategy documents. A value they cannot read goes on to the member's next key, except where
// said.
//
// decodeLenientString, and a flag as "true" or "false"; an empty text counts.
JsonTolerant<std::string> decodeLenientText(const platform::JsonValue& value);
// A whole number; another number truncated toward zero, and when that does not fit, no value and no further
// key; a text that, trimmed, is an optional sign and ASCII digits ("+15", " 15 ").
JsonTolerant<std::int64_t> decodeLenientInteger(const platform::JsonValue& value);
// A number (one beyond the double range: no value and no further key); a text that, trimmed, is wholly a
// finite floating-point literal ("1e3", " 2.5 "; not "2,5", "nan" or "1e999").
JsonTolerant<double> decodeLenientDouble(const platform::JsonValue& value);
// A flag; a finite number as "not zero"; a trimmed text, case ignored: "1", "true", "yes", "y" or "0",
// "false", "no", "n".
JsonTolerant<bool> decodeLenientBool(const platform::JsonValue& value);
// A list of texts; null as the empty list.
JsonTolerant<std::vector<std::string>> decodeLenientTextArray(const platform::JsonValue& value);

// The readers of the older flat strategy answers.
//
// A whole number within 64 bits; a text of an optional sign and ASCII digits only, untrimmed; another finite
// number truncated toward zero when that fits. Flags and anything else give nothing.
JsonTolerant<std::int64_t> legacyInteger(const platform::JsonValue& value);
// A finite number; a text that reads completely as a finite floating-point number, untrimmed.
JsonTolerant<double> legacyNumber(const platform::JsonValue& value);

}  // namespace json_tolerant
}  // namespace qor
