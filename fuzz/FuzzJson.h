#pragma once

#include <cmath>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor::fuzz {

// Whether a value holds a number beyond the double range (kept as an infinity by the reader), the one kind of
// value the writer cannot write.
inline bool holdsNonFinite(const platform::JsonValue& root) {
    std::vector<const platform::JsonValue*> pending{&root};
    while (!pending.empty()) {
        const platform::JsonValue* value = pending.back();
        pending.pop_back();
        if (value->isDouble() && !std::isfinite(*value->rawDouble())) return true;
        if (const auto* array = value->ifArray()) {
            for (const auto& element : *array) pending.push_back(&element);
        } else if (const auto* object = value->ifObject()) {
            for (const auto& entry : *object) pending.push_back(&entry.second);
        }
    }
    return false;
}

}  // namespace qor::fuzz
