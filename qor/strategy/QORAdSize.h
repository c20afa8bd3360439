// Public: an ad size in whole points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// An ad size in whole points. The two-argument construction raises each side to at least 1; writing a field or
// decoding keeps the value as it is.
struct QORAdSize {
    std::int64_t width = 1;
    std::int64_t height = 1;

    QORAdSize() = default;
    QORAdSize(std::int64_t width, std::int64_t height)
        : width(std::max<std::int64_t>(width, 1)), height(std::max<std::int64_t>(height, 1)) {}

    bool operator==(const QORAdSize&) const = default;

    // {"width": w, "height": h}
    platform::JsonValue toJson() const;
    // Both keys required, whole numbers; values kept unchanged (0 stays 0).
    static std::expected<QORAdSize, JsonDecodingError> fromJson(const platform::JsonValue& json);
};

}  // namespace qor
