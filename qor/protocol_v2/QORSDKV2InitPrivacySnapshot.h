// Internal: the consent flags the second-generation requests tell the service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"

namespace qor {

struct QORConfiguration;

// What the user has consented to, as the init (field 3) and ads (field 6) requests tell the service: flags and
// versions only, never an identifier. The comments give the wire field numbers.
struct QORSDKV2InitPrivacySnapshot {
    bool limitAdTracking = false;                   // 1
    std::string attStatus;                          // 2
    bool personalizedAdsAllowed = false;            // 3
    bool advertisingIdCollectionAllowed = false;    // 4
    bool deviceIdentifiersAvailable = false;        // 10
    bool consentWithdrawn = false;                  // 11
    bool noticeAcknowledged = false;                // 12
    bool adDeliveryAllowed = false;                 // 13
    bool thirdPartyProvisionAllowed = false;        // 14
    std::string policyVersion;                      // 15
    std::string consentVersion;                     // 16
    std::int64_t consentUpdatedAtMilliseconds = 0;  // 17
    bool minorUser = false;                         // 18

    // From the configuration's consent and host-supplied media data. Pure.
    static QORSDKV2InitPrivacySnapshot make(const QORConfiguration& configuration);

    void write(QORProtoWireWriter& writer) const;
    platform::Bytes encode() const;

    bool operator==(const QORSDKV2InitPrivacySnapshot&) const = default;
};

// The trimmed text when it is 1 to 64 characters of A-Z, a-z, 0-9, ".", "_" and "-"; otherwise empty (one
// character outside that set empties the whole value).
std::string sanitizeIdentifier(std::string_view text);

}  // namespace qor
