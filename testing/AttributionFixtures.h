// Internal: attribution impressions that pass every check, for tests.
#pragma once

#include <cstdint>
#include <string>

#include "qor/display/QORAdAttributionKitImpression.h"
#include "qor/display/QORSKAdNetworkImpression.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Base64.h"
#include "testing/ManualClockAt.h"

namespace qor::testkit {

// Both the SKAdNetwork fields and the app impression's claims carry this id, so the two fixtures
// agree on it.
inline constexpr const char* kImpressionId = "6F1C8C4A-2B7E-4D53-9A61-0E2F3B4C5D6E";
inline constexpr const char* kNetworkId = "abcd123456.skadnetwork";
// Serves as the header's "kid" and as the claims' "ad-network-identifier", so the two match by
// default; a test of a mismatch changes one of them in the object it gets back.
inline constexpr const char* kKeyId = "network-1.adattributionkit";

// A SKAdNetwork impression that passes every check at ManualClockAt's start.
inline QORSKAdNetworkImpression::Fields validSKAdNetworkFields() {
    // Built anew on each call, so a test can spoil one field without affecting another test.
    QORSKAdNetworkImpression::Fields fields;
    fields.sourceAppStoreItemIdentifier = 1234567890;
    fields.advertisedAppStoreItemIdentifier = 987654321;
    fields.adNetworkIdentifier = kNetworkId;
    fields.campaignIdentifier = 42;
    fields.sourceIdentifier = 3120;
    fields.impressionIdentifier = kImpressionId;
    // One second before the clock's start, so the impression already lies in the past when a test
    // begins.
    fields.timestampMilliseconds = ManualClockAt::kStartMillis - 1000;
    // 51 bytes as 68 characters of Base64.
    fields.signature = "MEUCIQDx7m9m2n4v0gq3c5tW8r1yJk0eVb6aH3pLwZy1fQIgU2FtcGxlU2lnbmF0dXJl";
    fields.version = "4.0";
    return fields;
}

// The claims of a valid app impression at ManualClockAt's start.
inline platform::JsonObject validAppImpressionClaims() {
    return platform::JsonObject{
        {"impression-type", "app-impression"},
        {"ad-network-identifier", kKeyId},
        {"impression-identifier", kImpressionId},
        {"source-identifier", 1234},
        {"advertised-item-identifier", 987654321},
        {"publisher-item-identifier", 0},
        {"timestamp", ManualClockAt::kStartMillis - 1000},
        {"eligible-for-re-engagement", true},
    };
}

inline platform::JsonObject validAppImpressionHeader() {
    return platform::JsonObject{{"alg", "ES256"}, {"kid", kKeyId}};
}

// A value that cannot be written as JSON is encoded as an empty string rather than reported, so
// the token still has its three segments.
inline std::string base64UrlJson(const platform::JsonValue& value) {
    return platform::base64UrlEncode(value.write().value_or(""));
}

// header.payload.signature, the signature `signatureBytes` bytes long.
inline std::string compactJWS(const platform::JsonValue& header, const platform::JsonValue& claims,
                              std::size_t signatureBytes = 64) {
    // The signature is one byte repeated, not computed from the header or claims: it has the right
    // form but would not verify against a key. The default of 64 is the size of an ES256
    // signature, two 32-byte numbers; passing 63 gives one that is a byte short.
    return base64UrlJson(header) + "." + base64UrlJson(claims) + "." +
           platform::base64UrlEncode(std::string(signatureBytes, '\x5a'));
}

inline std::string validCompactJWS() { return compactJWS(validAppImpressionHeader(), validAppImpressionClaims()); }

}  // namespace qor::testkit
