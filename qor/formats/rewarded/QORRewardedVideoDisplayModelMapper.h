// Internal: from one bid to a rewarded video model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORRewardedVideoPolicy.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/strategy/QORAdLoadDecision.h"

// From one bid to a rewarded video model; the loader runs the same steps with the settings it settled. Pure; any
// thread.
namespace qor::QORRewardedVideoDisplayModelMapper {

// Nothing for a bid whose display model has an empty bid id or whose video URL is blank. The policy's skip offset
// and auto-close are not read: the skip offset is its own argument.
std::optional<QORRewardedVideoDisplayModel> map(const Bid& bid, const std::string& requestId,
                                                const std::string& traceId, double showTimeout,
                                                std::int64_t skipAfterSeconds,
                                                const QORVideoPlaybackConfig& playbackConfig,
                                                const QORRewardedVideoPolicy& rewardedPolicy,
                                                const std::optional<QORAdLoadDecision>& strategyDecision);
// The same; every model nested in the answer holds the given bid and decision.
std::optional<QORRewardedVideoDisplayModel> map(const SharedValue<Bid>& bid, const std::string& requestId,
                                                const std::string& traceId, double showTimeout,
                                                std::int64_t skipAfterSeconds,
                                                const QORVideoPlaybackConfig& playbackConfig,
                                                const QORRewardedVideoPolicy& rewardedPolicy,
                                                const SharedOptional<QORAdLoadDecision>& strategyDecision);
// The same, built straight into `out` (which is left alone when the bid does not map): a record this large is
// not moved once more into its holder. True when the bid maps.
bool mapInto(std::optional<QORRewardedVideoDisplayModel>& out, const SharedValue<Bid>& bid,
             const std::string& requestId, const std::string& traceId, double showTimeout,
             std::int64_t skipAfterSeconds, const QORVideoPlaybackConfig& playbackConfig,
             const QORRewardedVideoPolicy& rewardedPolicy, const SharedOptional<QORAdLoadDecision>& strategyDecision);

// The first non-blank of the video's poster, the main image, the bid's images, the icon and the bid's logo,
// trimmed; empty when none.
std::string posterImageURL(const QORAdDisplayModel& displayModel, const Bid& bid, const QORVideoAdData& videoData);

// The bid's own list for the event, trimmed and without blanks; when nothing is left, the URLs of the `tracking`
// entries whose event matches `eventKey` ignoring "_" and letter case, in order, trimmed and without blanks.
std::vector<std::string> trackingURLs(std::string_view eventKey, const std::optional<std::vector<std::string>>& list,
                                      const std::optional<std::vector<TrackingEvent>>& tracking);

}  // namespace qor::QORRewardedVideoDisplayModelMapper
