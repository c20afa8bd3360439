// Internal: a loosely typed value's description, as Android-style APIs print it.
#pragma once

#include <string>

namespace qor {

namespace platform {
class JsonValue;
}

// A loosely typed value's general description, as the Android-style APIs print map values: a text as it is, an
// integer in decimal, another number in its shortest form (a whole one without fraction: "100", 12.5 as "12.5"),
// a flag as true or false, an opaque object by its own description, null as "null" and containers as compact
// JSON.
std::string describeValue(const platform::JsonValue& value);

}  // namespace qor
