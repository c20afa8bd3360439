// Internal: turns one bid into a splash ad, or rejects it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/SharedValue.h"
#include "qor/formats/splash/QORSplashDisplayModel.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

struct QORAdLoadDecision;

// Turns one bid into a splash ad, or rejects it: a splash ad needs a bid id and a picture (main image, an image of
// the bid, icon or logo) or a video. Pure; any thread.
namespace QORSplashDisplayModelMapper {

// The countdown and show timeout given are raised to 1 and 1.0 s; with a video they are also capped at 5 and
// 5.0 s. `allowMainAssetClick` is accepted for the callers' sake and changes nothing: the main asset is never
// clickable. Skip follows the decision's display policy, else it is offered.
std::optional<QORSplashDisplayModel> map(const Bid& bid, const std::string& requestId, const std::string& traceId,
                                         std::int64_t countdownSeconds, double showTimeout, bool allowMainAssetClick,
                                         const SharedOptional<QORAdLoadDecision>& strategyDecision);
// The same, built straight into `out` (left as it was for a rejected bid); true when the bid maps.
bool mapInto(std::optional<QORSplashDisplayModel>& out, const Bid& bid, const std::string& requestId,
             const std::string& traceId, std::int64_t countdownSeconds, double showTimeout,
             const SharedOptional<QORAdLoadDecision>& strategyDecision);

}  // namespace QORSplashDisplayModelMapper

// The standard 64-bit FNV-1a offset basis and prime.
inline constexpr std::uint64_t kFNV1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFNV1a64Prime = 0x100000001b3ULL;

// 64-bit FNV-1a over the text's bytes, from `start`.
constexpr std::uint64_t fnv1a64(std::uint64_t start, std::string_view text) {
    std::uint64_t hash = start;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFNV1a64Prime;
    }
    return hash;
}

// A seeded, repeatable call-to-action choice. The key is "<seed>|<first>|<second>"; its "|style" hash picks the
// look by weight, its "|text" hash one of the fifteen built-in texts, unless the trimmed server text is not empty,
// which then wins.
QORSplashCTAConfig selectSplashCTAStyle(std::string_view serverText, std::string_view firstKeyPart,
                                        std::string_view secondKeyPart, std::string_view seed);

}  // namespace qor
