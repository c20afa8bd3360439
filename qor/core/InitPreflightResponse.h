// Internal: the init preflight's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor {

// The init preflight's answer.
struct InitPreflightResponse {
    // Business code; absent or 0 means success.
    std::optional<std::int64_t> code;
    std::optional<std::string> msg;
    // The packages to scan, as one text.
    std::optional<std::string> scanPackages;

    bool operator==(const InitPreflightResponse&) const = default;
};

}  // namespace qor
