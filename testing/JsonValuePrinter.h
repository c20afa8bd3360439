// Internal: prints JsonValues as JSON in test failure messages.
#pragma once

// Lets GoogleTest print JsonValues as JSON in failure messages instead of as raw bytes.
#include <ostream>

#include "qor/platform/json/JsonValue.h"

namespace qor::platform {

inline void PrintTo(const JsonValue& value, std::ostream* out) {
    const auto json = value.write();
    *out << (json ? *json : "<" + json.error() + ">");
}

}  // namespace qor::platform
