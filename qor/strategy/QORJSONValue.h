// Public: the loose JSON of strategy records and its lenient readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/platform/json/JsonValue.h"

namespace qor {

// Any JSON value of a strategy record's unmodelled parts. It is the platform's one loosely typed value; the
// strategy code reads it through the lenient accessors below, which convert between numbers, texts and flags
// the way servers of every generation send them.
using QORJSONValue = platform::JsonValue;

// A text unchanged; a whole number in the signed 64-bit range as its decimal digits (12.0 gives "12"); another
// number as its shortest round-trip text; a flag as "true" or "false"; nothing for objects, arrays and null.
std::optional<std::string> lenientStringValue(const QORJSONValue& value);
// A number; a flag as 1.0 or 0.0; a text trimmed of white space and line breaks that is wholly a finite
// floating-point literal ("1e3", " 2.5 "); nothing otherwise.
std::optional<double> lenientDoubleValue(const QORJSONValue& value);
// As lenientDoubleValue, then truncated toward zero; nothing when that does not fit a signed 64-bit integer.
std::optional<std::int64_t> lenientIntValue(const QORJSONValue& value);
// A flag; a number as "not zero"; a trimmed, lower-cased text "1", "true", "yes", "y" or "0", "false", "no",
// "n"; nothing otherwise.
std::optional<bool> lenientBoolValue(const QORJSONValue& value);

}  // namespace qor
