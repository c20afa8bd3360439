/*
 * Turns the host's interstitial request into the pipeline's ad request, bounding sizes and image
 * count on the way, and holds the lower bound for show timeouts.
 */
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

// 0.4 truncates to 0 and is raised to 1, while 320.9 gives 320.
std::int64_t interstitialRequestSide(double points) {
    const auto whole = platform::text::truncatedInt64(points);
    if (!whole) return 0;
    return std::max<std::int64_t>(*whole, 1);
}

}  // namespace

// NaN >= 1.0 is false, so NaN takes the 1.0 branch together with 0.4 and negative values.
double interstitialShowTimeoutAtLeastOne(double seconds) { return seconds >= 1.0 ? seconds : 1.0; }

AdLoadRequest QORInterstitialAdLoadRequest::toAdLoadRequest() const {
    AdLoadRequest request(mediaSiteId, 5, platform::Uuid::random().lowerString(), tagId,
                          interstitialRequestSide(size.width), interstitialRequestSide(size.height),
                          std::max<std::int64_t>(imageCount, 1), bidfloor, dplink, "", QORAdRenderMode::automatic);
    request.displayStyle = QORSDKDisplayStyle::defaultStyle;
    request.allowsSDKDisplayStyle = true;
    return request;
}

}  // namespace qor
