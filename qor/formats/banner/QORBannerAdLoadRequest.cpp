/*
 * Turns the host's banner request into the general ad load request, applying the lower bounds on
 * the way while the host's own values stay unchanged.
 */
#include "qor/formats/banner/QORBannerAdLoadRequest.h"

#include <algorithm>

#include "qor/platform/text/Uuid.h"

namespace qor {

AdLoadRequest QORBannerAdLoadRequest::toAdLoadRequest() const {
    // A size of 0 by 50 goes out as 1 by 50.
    AdLoadRequest request(mediaSiteId, 3, platform::Uuid::random().lowerString(), tagId,
                          std::max<std::int64_t>(bannerSize.width, 1), std::max<std::int64_t>(bannerSize.height, 1),
                          std::max<std::int64_t>(imageCount, 1), bidfloor, dplink, "", QORAdRenderMode::automatic);
    request.displayStyle = QORSDKDisplayStyle::defaultStyle;
    request.allowsSDKDisplayStyle = true;
    return request;
}

}  // namespace qor
