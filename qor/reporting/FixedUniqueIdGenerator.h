// Internal: event ids for Android-style hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Time-based event ids and plain random ids for Android-style hosts.
class FixedUniqueIdGenerator {
public:
    FixedUniqueIdGenerator() = delete;

    // The MD5 text of a_b_c_<now in milliseconds>, absent parts empty: it changes from one millisecond to the next.
    static std::string generateStableEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                             std::optional<std::string_view> c);
    // 32 upper-case hexadecimal digits of a new random UUID.
    static std::string generateSimpleId();
};

}  // namespace qor
