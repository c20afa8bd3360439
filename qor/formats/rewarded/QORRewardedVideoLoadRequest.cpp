#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"

#include <algorithm>
#include <utility>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

std::int64_t rewardedRequestSide(double value) {
    const auto whole = platform::text::truncatedInt64(value);
    if (!whole) return 0;
    return std::max<std::int64_t>(*whole, 1);
}

}  // namespace

QORRewardedVideoLoadRequest::QORRewardedVideoLoadRequest(std::string mediaSiteId, std::string tagId,
                                                         platform::ui::Size size, std::int64_t imageCount,
                                                         std::optional<std::int64_t> bidfloor, std::int64_t dplink,
                                                         double timeout, double showTimeout,
                                                         std::optional<std::int64_t> skipAfterSeconds,
                                                         std::optional<QORVideoPlaybackConfig> playbackConfig)
    : mediaSiteId(std::move(mediaSiteId)),
      tagId(std::move(tagId)),
      size(size),
      imageCount(imageCount),
      bidfloor(bidfloor),
      dplink(dplink),
      timeout(timeout),
      showTimeout(rewardedShowTimeout(showTimeout)),
      skipAfterSeconds(skipAfterSeconds),
      playbackConfig(playbackConfig) {}

AdLoadRequest QORRewardedVideoLoadRequest::toAdLoadRequest() const {
    AdLoadRequest request(mediaSiteId, 4, platform::Uuid::random().lowerString(), tagId,
                          rewardedRequestSide(size.width), rewardedRequestSide(size.height),
                          std::max<std::int64_t>(imageCount, 1), bidfloor, dplink, "", QORAdRenderMode::automatic);
    request.displayStyle = QORSDKDisplayStyle::defaultStyle;
    request.allowsSDKDisplayStyle = true;
    return request;
}

}  // namespace qor
