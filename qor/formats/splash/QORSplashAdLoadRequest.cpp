/*
 * Turns the host's splash request into the general ad request, with the bounds applied to the copy
 * so that the host's own fields stay as given.
 */
#include "qor/formats/splash/QORSplashAdLoadRequest.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

// A side in whole points: 0 when it cannot be one, else at least 1.
std::int64_t splashRequestSide(double points) {
    const auto whole = platform::text::truncatedInt64(points);
    if (!whole) return 0;
    // Truncated first, then raised: 1080.9 gives 1080, and 0.4 or a negative side gives 1.
    return std::max<std::int64_t>(*whole, 1);
}

}  // namespace

AdLoadRequest QORSplashAdLoadRequest::toAdLoadRequest() const {
    AdLoadRequest request(mediaSiteId, 2, platform::Uuid::random().lowerString(), tagId, splashRequestSide(size.width),
                          splashRequestSide(size.height), std::max<std::int64_t>(imageCount, 1), bidfloor, dplink, "",
                          QORAdRenderMode::automatic);
    request.displayStyle = QORSDKDisplayStyle::defaultStyle;
    request.allowsSDKDisplayStyle = true;
    return request;
}

}  // namespace qor
