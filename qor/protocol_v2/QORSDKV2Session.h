// Internal: the session a second-generation init opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qor/protocol_v2/QORSDKV2PlacementSummary.h"

namespace qor {

// What the init answer announces beside the session; it travels with the session.
struct QORSDKV2InitBootstrap {
    std::string minimumSDKVersion;
    std::string latestSDKVersion;
    std::int64_t serverTimeMilliseconds = 0;
    std::int64_t policyTTLSeconds = 0;
    std::vector<QORSDKV2PlacementSummary> placementSummaries;
    std::string eventEndpoint;
    std::int64_t requestTimeoutMilliseconds = 0;
    std::int64_t eventReportTimeoutMilliseconds = 0;
    std::int64_t maxRetryCount = 0;
    std::int64_t retryBaseDelayMilliseconds = 0;
    std::string logLevel;
    bool testModeAllowed = false;
    // Distinct, positive, ascending.
    std::vector<std::int64_t> acceptedCapabilities;

    bool operator==(const QORSDKV2InitBootstrap&) const = default;
};

// The session of a successful init exchange. The access token signs and authenticates every later request; it is
// never logged.
struct QORSDKV2Session {
    std::string accessToken;
    std::int64_t expiresAtMilliseconds = 0;
    std::string configVersion;
    QORSDKV2InitBootstrap bootstrap;

    bool operator==(const QORSDKV2Session&) const = default;
};

}  // namespace qor
