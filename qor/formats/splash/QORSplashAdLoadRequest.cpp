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
    return std::max<std::int64_t>(*whole, 1);
}

}  // namespace

QORSplashAdLoadRequest::QORSplashAdLoadRequest(std::string mediaSiteId, std::string tagId, platform::ui::Size size,
                                               std::int64_t imageCount, std::optional<std::int64_t> bidfloor,
                                               std::int64_t dplink, double timeout, std::int64_t countdownSeconds,
                                               double showTimeout, std::optional<bool> allowMainAssetClick)
    : mediaSiteId(std::move(mediaSiteId)),
      tagId(std::move(tagId)),
      size(size),
      imageCount(imageCount),
      bidfloor(bidfloor),
      dplink(dplink),
      timeout(timeout),
      countdownSeconds(std::max<std::int64_t>(countdownSeconds, 1)),
      showTimeout(std::isnan(showTimeout) ? 1.0 : std::max(showTimeout, 1.0)),
      allowMainAssetClick(allowMainAssetClick) {}

AdLoadRequest QORSplashAdLoadRequest::toAdLoadRequest() const {
    AdLoadRequest request(mediaSiteId, 2, platform::Uuid::random().lowerString(), tagId, splashRequestSide(size.width),
                          splashRequestSide(size.height), std::max<std::int64_t>(imageCount, 1), bidfloor, dplink, "",
                          QORAdRenderMode::automatic);
    request.displayStyle = QORSDKDisplayStyle::defaultStyle;
    request.allowsSDKDisplayStyle = true;
    return request;
}

}  // namespace qor
