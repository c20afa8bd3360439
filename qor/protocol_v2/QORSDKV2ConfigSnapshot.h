// Internal: the placement configuration of the last accepted config answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qor/protocol_v2/QORSDKV2PlacementSummary.h"

namespace qor {

// The placement configuration of the last accepted config answer.
struct QORSDKV2ConfigSnapshot {
    std::string version;
    // At least 1.
    std::int64_t cacheTTLSeconds = 1;
    std::vector<QORSDKV2PlacementSummary> placements;
    // Milliseconds since 1970: the decoding time plus the lifetime (saturating).
    std::int64_t expiresAtMilliseconds = 0;

    bool operator==(const QORSDKV2ConfigSnapshot&) const = default;
};

}  // namespace qor
