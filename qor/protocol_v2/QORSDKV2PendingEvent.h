// Internal: one ad event waiting in the event batch client's queue.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qor {

// One ad event waiting in the event batch client's queue.
struct QORSDKV2PendingEvent {
    std::string eventId;         // a lower-case UUID made when queued
    std::int64_t eventType = 0;  // the protocol's event code
    std::int64_t eventTimeMilliseconds = 0;
    std::string requestId;
    std::string traceId;
    std::string auctionId;
    std::string bidId;
    std::string adId;
    std::string placementId;
    std::int64_t adFormat = 0;
    // Sent sorted by key.
    std::map<std::string, std::string> attributes;

    bool operator==(const QORSDKV2PendingEvent&) const = default;
};

}  // namespace qor
