// Public: the host's request for an interstitial.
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

// Show timeouts below a second, and NaN, become one second: the loader's and the display model's bound.
double interstitialShowTimeoutAtLeastOne(double seconds);

// The host's request for an interstitial, built by field name:
//     QORInterstitialAdLoadRequest{.mediaSiteId = "…", .tagId = "…", .size = {1080, 1920}, .showTimeout = 30}
// Every field has a default, so a request that names only some of them compiles cleanly with warnings on. Fields
// are stored as given. The load timeout, show timeout and playback settings stay with the loader, which bounds
// them: the ad request carries none of them.
struct QORInterstitialAdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // Points; whole numbers in the ad request.
    platform::ui::Size size{};
    // Images wanted; the ad request asks for at least 1.
    std::int64_t imageCount = 1;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // Seconds the load may take before it ends with the status timeout; the loader waits at least 0.1 s.
    double timeout = 3;
    // Seconds from the start of the display after which the shown ad closes itself: the delegate hears
    // interstitialAdDidFinish with autoClosed. The loader raises it to at least 1 (NaN to 1); the placement's
    // policy may replace it.
    double showTimeout = 30;
    // How a video interstitial plays; the placement's display policy may replace autoplay, mute and resume.
    QORVideoPlaybackConfig videoPlaybackConfig{};

    // The load request of ad type 5 with a new lower-case UUID as impression id on every call, rendered by the
    // SDK in its default style. A side is its whole part, at least 1; a side that is not finite or too large for
    // a 64-bit integer is 0. The image count is at least 1.
    AdLoadRequest toAdLoadRequest() const;

    // Floating-point fields compare as numbers: a request holding NaN equals no request.
    bool operator==(const QORInterstitialAdLoadRequest&) const = default;
};

}  // namespace qor
