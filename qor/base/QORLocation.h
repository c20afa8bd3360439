// Public: a location the host supplies itself.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// A location the host supplies itself; stored as given.
struct QORLocation {
    double latitude = 0;
    double longitude = 0;
    std::string country;
    std::string region;
    std::string city;
    std::int64_t type = 0;

    bool operator==(const QORLocation&) const = default;
};

}  // namespace qor
