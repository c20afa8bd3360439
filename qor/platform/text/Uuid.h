// Public: a 128-bit universally unique identifier.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::platform {

// A 128-bit universally unique identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) identifier from the system's secure random source.
    static Uuid random();
    // The canonical 8-4-4-4-12 form, hex digits in either case; nothing else is accepted.
    static std::optional<Uuid> parse(std::string_view text);
    // 32 hex digits without dashes, either case.
    static std::optional<Uuid> parseCompact(std::string_view text);

    std::string uuidString() const;    // upper-case canonical 8-4-4-4-12
    std::string lowerString() const;   // lower-case canonical 8-4-4-4-12
    std::string lowerCompact() const;  // 32 lower-case hex digits, no dashes

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

}  // namespace qor::platform
