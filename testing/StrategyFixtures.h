// Internal: canned answers of the strategy route.
#pragma once

#include <string>

#include "testing/LoopbackServer.h"

// Canned answers of the strategy route ("/strategy/v1") for tests, qor-demo and benchmarks.
namespace qor::testkit::StrategyFixtures {

// Placement ids the fixtures describe.
inline constexpr const char* kNativePlacement = "ms-native-1";    // nested policies, display style DOUBLE_IMAGE
inline constexpr const char* kBannerPlacement = "ms-banner-1";    // flat policies, display style THREE_IMAGE
inline constexpr const char* kRewardedPlacement = "12345";        // alternative keys throughout
inline constexpr const char* kDisabledPlacement = "ms-disabled";  // enabled false
inline constexpr const char* kLegacyPlacement = "ms-legacy-1";    // the older flat answer

enum class Fixture {
    // The envelope with a version, a lifetime, a global strategy with all five policies and four placements:
    // nested policies with an SDK and an API supplier; flat policies in alternative units; alternative key names
    // (placement id as a number, type as text, lenient texts); a disabled placement.
    multiPlacement,
    // The older flat shape: one placement's fields and supplier rows at the top level.
    legacyFlat,
    // A document under "data" given in the flat placement form, with the code as text.
    nestedFlatData,
    // No "data": the document at the top level, read under the alternative keys "placementPolicies",
    // "strategyVersion", "ttl", "siteId", "type", "timeout", "sdkTag", "adSpotId".
    alternativeKeys,
    // Business failures: code 1 without a message; code 5 with its text under "message" only.
    businessError,
    businessErrorMessageOnly,
    // A body whose top level is an array.
    topLevelArray,
    // 204 and 500 without a body, 300 with a short text body.
    noContent,
    serverErrorEmpty,
    multipleChoices,
};

// A strategy answer for splash placement `placementId` whose display policy sets a countdown of 3.7 s, a show
// timeout of 0.5 s and skip off, and whose report policy switches video events off.
LoopbackServer::Response splashPolicyAnswer(const std::string& placementId);

// The answer's body alone.
std::string body(Fixture fixture);
LoopbackServer::Response answer(Fixture fixture);

}  // namespace qor::testkit::StrategyFixtures
