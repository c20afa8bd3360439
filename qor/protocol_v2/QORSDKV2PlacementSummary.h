// Internal: one placement's second-generation settings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qor/protocol_v2/QORProtoWireReader.h"

namespace qor {

// One placement's second-generation settings, as the config (field 5) and init (field 9) answers carry them.
// The comments give the wire field numbers; 25 to 27 are unused.
struct QORSDKV2PlacementSummary {
    std::string placementId;                            // 1
    std::int64_t adFormat = 0;                          // 2: 0 serves every ad type
    std::vector<std::int64_t> templateStyles;           // 3: distinct, ascending
    std::vector<std::int64_t> renderModes;              // 4: distinct, ascending
    std::int64_t requestTimeoutMilliseconds = 0;        // 5
    std::int64_t cacheTTLSeconds = 0;                   // 6
    bool cacheAllowed = false;                          // 7
    bool preloadAllowed = false;                        // 8
    bool oneTimeDisplay = false;                        // 9
    std::int64_t closeDelaySeconds = 0;                 // 10
    std::int64_t skipAfterSeconds = 0;                  // 11
    std::vector<std::string> enabledDSPCodes;           // 12
    std::int64_t widthPixels = 0;                       // 13
    std::int64_t heightPixels = 0;                      // 14
    std::int64_t orientation = 0;                       // 15
    std::vector<std::string> mimeTypes;                 // 16
    std::int64_t autoRefreshSeconds = 0;                // 17
    std::int64_t frequencyIntervalSeconds = 0;          // 18
    std::int64_t qpsLimit = 0;                          // 19
    std::int64_t bidFloorMicros = 0;                    // 20
    std::string auctionMode;                            // 21
    std::int64_t dspTimeoutMilliseconds = 0;            // 22
    std::int64_t videoMinimumDurationMilliseconds = 0;  // 23
    std::int64_t videoMaximumDurationMilliseconds = 0;  // 24
    std::vector<std::int64_t> interactionTypes;         // 28: distinct, ascending
    bool deepLinkAllowed = false;                       // 29
    std::string fallbackPolicy;                         // 30
    bool testAdsAllowed = false;                        // 31
    bool hotStartAllowed = false;                       // 32
    std::int64_t interactionSensitivity = 0;            // 33
    bool refreshVisibleOnly = false;                    // 34
    std::string displayStyle;                           // 35

    // Repeated varints are read packed or unpacked; the three integer lists then keep their distinct values in
    // ascending order (zero and negative values included). Text lists keep arrival order and duplicates.
    static QORProtoWireResult<QORSDKV2PlacementSummary> decode(std::span<const std::uint8_t> bytes);

    bool operator==(const QORSDKV2PlacementSummary&) const = default;
};

}  // namespace qor
