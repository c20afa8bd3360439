/*
 * Turns the host's rewarded request into the general ad request; the timeouts, skip delay and
 * playback settings are not carried over, because the loader applies them.
 */
#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"

#include <algorithm>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

// For example, 1080.9 gives 1080, while 0.4 truncates to 0 and is raised to 1, as is -5. NaN has
// no whole value and gives 0.
std::int64_t rewardedRequestSide(double value) {
    const auto whole = platform::text::truncatedInt64(value);
    if (!whole) return 0;
    return std::max<std::int64_t>(*whole, 1);
}

}  // namespace

AdLoadRequest QORRewardedVideoLoadRequest::toAdLoadRequest() const {
    AdLoadRequest request(mediaSiteId, 4, platform::Uuid::random().lowerString(), tagId,
                          rewardedRequestSide(size.width), rewardedRequestSide(size.height),
                          std::max<std::int64_t>(imageCount, 1), bidfloor, dplink, "", QORAdRenderMode::automatic);
    request.displayStyle = QORSDKDisplayStyle::defaultStyle;
    request.allowsSDKDisplayStyle = true;
    return request;
}

}  // namespace qor
