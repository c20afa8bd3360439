// Public: a point in wall-clock time.
#pragma once

#include <compare>

namespace qor::platform {

// A point in wall-clock time, held as seconds since 1970-01-01T00:00:00Z. The reference-date form counts from
// 2001-01-01T00:00:00Z, the epoch that stored files and some wire formats use.
struct Date {
    static constexpr double kSecondsFrom1970To2001 = 978307200.0;

    double secondsSince1970 = 0.0;

    static constexpr Date fromSecondsSince1970(double seconds) { return Date{seconds}; }
    static constexpr Date fromReferenceSeconds(double secondsSince2001) {
        return Date{secondsSince2001 + kSecondsFrom1970To2001};
    }
    // The current wall time of the installed clock.
    static Date now();

    constexpr double timeIntervalSince1970() const { return secondsSince1970; }
    constexpr double timeIntervalSinceReferenceDate() const { return secondsSince1970 - kSecondsFrom1970To2001; }
    constexpr double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
    constexpr Date addingTimeInterval(double seconds) const { return Date{secondsSince1970 + seconds}; }

    constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace qor::platform
