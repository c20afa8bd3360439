// Internal: the actions of the older service interface and their encodings.
#pragma once

#include <cstdint>
#include <optional>

namespace qor {

// The actions of the older service interface.
enum class QORSDKAPIAction : int { sdkInit = 0, getStrategy = 1, getAd = 2, adReport = 3, adStatistics = 4 };

// Nothing for any other integer.
constexpr std::optional<QORSDKAPIAction> sdkAPIActionFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<QORSDKAPIAction>(raw);
}

// How a request of the older interface is encoded.
enum class QORAPIRequestEncoding { get, json, xml, none };

}  // namespace qor
