// Internal: a point in whole points, as click reports carry it.
#pragma once

#include <cstdint>

namespace qor {

// A point in whole points, as click reports carry it.
struct QORPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;

    bool operator==(const QORPoint&) const = default;
};

}  // namespace qor
