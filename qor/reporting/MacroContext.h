// Internal: the facts of one event for the legacy URL macros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor {

// The facts of one event for the legacy tracking URL macros. An absent value was not captured, and its macro is
// then left in the URL. Times are milliseconds since 1970 except eventTimestampSeconds; coordinates are relative
// to the ad view, the absolute ones to the screen.
struct MacroContext {
    std::int64_t eventTimestampMillis = 0;
    std::int64_t eventTimestampSeconds = 0;
    std::optional<std::int64_t> downTimeMillis;
    std::optional<std::int64_t> upTimeMillis;
    std::optional<std::int64_t> downX;
    std::optional<std::int64_t> downY;
    std::optional<std::int64_t> upX;
    std::optional<std::int64_t> upY;
    std::optional<std::int64_t> absoluteDownX;
    std::optional<std::int64_t> absoluteDownY;
    std::optional<std::int64_t> absoluteUpX;
    std::optional<std::int64_t> absoluteUpY;
    std::optional<std::int64_t> slotX;
    std::optional<std::int64_t> slotY;
    std::optional<std::int64_t> clickArea;
    std::optional<std::string> clickId;
    // Encrypted and encoded by whoever built the context; inserted as it is.
    std::optional<std::string> auctionPriceAES;
    std::optional<std::string> auctionReason;
    std::optional<std::int64_t> duration;

    // Both event times from the current wall time, every other fact absent.
    static MacroContext now();

    bool operator==(const MacroContext&) const = default;
};

}  // namespace qor
