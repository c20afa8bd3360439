#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// The six outcomes of an interstitial load, named as every load's.
using QORInterstitialAdLoadStatus = QORAdLoadState;

// Show timeouts below a second, and NaN, become one second.
double interstitialShowTimeoutAtLeastOne(double seconds);

// The host's request for an interstitial. The constructor keeps a show timeout of at least one second; a value
// assigned later is kept as given. The load timeout, show timeout and playback settings stay with the loader:
// the ad request carries none of them.
struct QORInterstitialAdLoadRequest {
    QORInterstitialAdLoadRequest(std::string mediaSiteId, std::string tagId, platform::ui::Size size,
                                 std::int64_t imageCount, std::optional<std::int64_t> bidfloor, std::int64_t dplink,
                                 double timeout, double showTimeout, QORVideoPlaybackConfig videoPlaybackConfig);

    std::string mediaSiteId{};
    std::string tagId{};
    // Points; whole numbers in the ad request.
    platform::ui::Size size{};
    std::int64_t imageCount{};
    std::optional<std::int64_t> bidfloor{};
    // The deep-link support flag as the ad request carries it.
    std::int64_t dplink{};
    // Seconds; the loader waits at least 0.1 s.
    double timeout{};
    // Seconds the ad stays on screen before it closes itself.
    double showTimeout{};
    // The placement's display policy may replace autoplay, mute and resume.
    QORVideoPlaybackConfig videoPlaybackConfig{};

    // The load request of ad type 5 with a new lower-case UUID as impression id on every call, rendered by the
    // SDK in its default style. A side is its whole part, at least 1; a side that is not finite or too large for
    // a 64-bit integer is 0. The image count is at least 1.
    AdLoadRequest toAdLoadRequest() const;

    // Floating-point fields compare as numbers: a request holding NaN equals no request.
    bool operator==(const QORInterstitialAdLoadRequest&) const = default;
};

}  // namespace qor
