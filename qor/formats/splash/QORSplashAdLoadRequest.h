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

// The host's request for a splash ad. Only the constructor bounds the countdown (at least 1) and the show timeout
// (at least 1.0 s, NaN giving 1.0); assigning a field later stores the value as given.
struct QORSplashAdLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    // Points; converted to whole pixels of the ad request.
    platform::ui::Size size{};
    std::int64_t imageCount = 1;
    std::optional<std::int64_t> bidfloor{};
    // The deep-link support flag as the ad request carries it.
    std::int64_t dplink = 0;
    // Seconds the loader waits for the answer; at least 0.1 s.
    double timeout = 3;
    std::int64_t countdownSeconds = 5;
    // Seconds the display may take to appear before it ends with the reason timeout.
    double showTimeout = 5;
    // Carried through; the load never reads it, and the SDK object's load clears it.
    std::optional<bool> allowMainAssetClick{};

    QORSplashAdLoadRequest(std::string mediaSiteId, std::string tagId, platform::ui::Size size,
                           std::int64_t imageCount, std::optional<std::int64_t> bidfloor, std::int64_t dplink,
                           double timeout, std::int64_t countdownSeconds, double showTimeout,
                           std::optional<bool> allowMainAssetClick);

    // The load request of ad type 2: each side truncated to whole points and at least 1 (0 when the side is not
    // finite or does not fit), the image count at least 1, a new lower-case UUID as impression id on every call,
    // rendered by the SDK in its default style.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORSplashAdLoadRequest&) const = default;
};

}  // namespace qor
