// Public: the host's request for a splash ad.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORAdLoadState.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// The six outcomes of a splash load, named as every load's.
using QORSplashAdLoadStatus = QORAdLoadState;

// The host's request for a splash ad, built by field name:
//     QORSplashAdLoadRequest{.mediaSiteId = "…", .tagId = "…", .size = {1080, 1920}, .countdownSeconds = 5}
// Every field has a default, so a request that names only some of them compiles cleanly with warnings on. Fields
// are stored as given; the conversion and the loader apply their own bounds.
struct QORSplashAdLoadRequest {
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
    // Seconds of countdown wanted, kept in the ad's splash data: raised to at least 1 and, for a video splash,
    // lowered to at most 5; the placement's policy may replace it. The SDK's splash view counts five seconds once
    // the media is ready, whatever this says, then closes the ad: the delegate hears splashAdDidFinish with
    // autoClosed.
    std::int64_t countdownSeconds = 5;
    // Seconds from the start of the display (its entry into a window) after which a splash still shown ends: the
    // delegate hears splashAdDidFinish with timeout. Keep it above the countdown and the media's loading time.
    // The loader raises it to at least 1 (NaN to 1) and, for a video splash, lowers it to at most 5; the
    // placement's policy may replace it, and so does the configuration's splash auto-close when it is on.
    double showTimeout = 6;
    // Carried through; the load never reads it, and the SDK object's load clears it.
    std::optional<bool> allowMainAssetClick{};

    // The load request of ad type 2: each side truncated to whole points and at least 1 (0 when the side is not
    // finite or does not fit), the image count at least 1, a new lower-case UUID as impression id on every call,
    // rendered by the SDK in its default style.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORSplashAdLoadRequest&) const = default;
};

}  // namespace qor
