/*
 * Builds the records that hold one loaded rewarded video out of the parts the caller hands in. The
 * model's two constructors differ only in whether the rewarded and video parts are copied or
 * moved, and neither checks that the parts belong to the same bid. The data constructor also
 * corrects two numbers on the way in, which holds until someone writes those fields directly.
 */
#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"

#include <utility>

#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"

namespace qor {

// Chosen as soon as one of the two parts is an lvalue; both are then copied, even one passed as an
// rvalue.
QORRewardedVideoDisplayModel::QORRewardedVideoDisplayModel(const QORRewardedVideoAdData& rewardedData,
                                                           SharedValue<QORAdDisplayModel> displayModel,
                                                           const QORVideoAdData& videoData, SharedValue<Bid> rawBid)
    : rewardedData(rewardedData),
      displayModel(std::move(displayModel)),
      videoData(videoData),
      rawBid(std::move(rawBid)) {}

// Needs both parts as rvalues and leaves the caller's two moved from. The initialisers read the
// parameters, not the members of the same name.
QORRewardedVideoDisplayModel::QORRewardedVideoDisplayModel(QORRewardedVideoAdData&& rewardedData,
                                                           SharedValue<QORAdDisplayModel> displayModel,
                                                           QORVideoAdData&& videoData, SharedValue<Bid> rawBid)
    : rewardedData(std::move(rewardedData)),
      displayModel(std::move(displayModel)),
      videoData(std::move(videoData)),
      rawBid(std::move(rawBid)) {}

// A show timeout of 0.5 becomes 1 and a skip offset of -4 becomes 0, while an offset of 5 stays 5.
// The reward cap is stored as given, and an unset cap stays unset.
QORRewardedVideoAdData::QORRewardedVideoAdData(
    std::string bidId, std::string requestId, std::string traceId, std::string title, std::string descriptionText,
    std::string iconURL, std::string posterURL, std::string callToAction, QORActionModel action,
    std::vector<std::string> showTrackingURLs, std::vector<std::string> clickTrackingURLs,
    std::vector<std::string> closeTrackingURLs, std::vector<std::string> videoStartTrackingURLs,
    std::vector<std::string> videoEndTrackingURLs, std::vector<std::string> videoSkipTrackingURLs, double showTimeout,
    std::int64_t skipAfterSeconds, bool skipEnabled, bool rewardOnVideoComplete,
    std::optional<std::int64_t> maxRewardPerSession, QORRewardedInfo rewardedInfo, SharedValue<Bid> rawBid)
    : bidId(std::move(bidId)),
      requestId(std::move(requestId)),
      traceId(std::move(traceId)),
      title(std::move(title)),
      descriptionText(std::move(descriptionText)),
      iconURL(std::move(iconURL)),
      posterURL(std::move(posterURL)),
      callToAction(std::move(callToAction)),
      action(std::move(action)),
      showTrackingURLs(std::move(showTrackingURLs)),
      clickTrackingURLs(std::move(clickTrackingURLs)),
      closeTrackingURLs(std::move(closeTrackingURLs)),
      videoStartTrackingURLs(std::move(videoStartTrackingURLs)),
      videoEndTrackingURLs(std::move(videoEndTrackingURLs)),
      videoSkipTrackingURLs(std::move(videoSkipTrackingURLs)),
      showTimeout(rewardedShowTimeout(showTimeout)),
      skipAfterSeconds(skipAfterSeconds < 0 ? 0 : skipAfterSeconds),
      skipEnabled(skipEnabled),
      rewardOnVideoComplete(rewardOnVideoComplete),
      maxRewardPerSession(maxRewardPerSession),
      rewardedInfo(std::move(rewardedInfo)),
      rawBid(std::move(rawBid)) {}

}  // namespace qor
