// Internal: turns one bid into an interstitial, or rejects it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

struct QORAdLoadDecision;

// Turns one bid into an interstitial, or rejects it: an interstitial needs a video with a non-blank URL or a
// picture (main image, images, the video's poster, icon or logo). A bid with such a video is a video
// interstitial whatever pictures it also has. Pure; any thread.
namespace QORInterstitialDisplayModelMapper {

std::optional<QORInterstitialDisplayModel> map(const Bid& bid, const std::string& requestId, const std::string& traceId,
                                               double showTimeout, const QORVideoPlaybackConfig& videoPlaybackConfig,
                                               const std::optional<QORAdLoadDecision>& strategyDecision);
// The same; every model nested in the answer holds the given bid and decision.
std::optional<QORInterstitialDisplayModel> map(const SharedValue<Bid>& bid, const std::string& requestId,
                                               const std::string& traceId, double showTimeout,
                                               const QORVideoPlaybackConfig& videoPlaybackConfig,
                                               const SharedOptional<QORAdLoadDecision>& strategyDecision);
// The same, built straight into `out` (which is left alone when the bid is rejected): a record this large is not
// moved once more into its holder. True when the bid maps.
bool mapInto(std::optional<QORInterstitialDisplayModel>& out, const SharedValue<Bid>& bid, const std::string& requestId,
             const std::string& traceId, double showTimeout, const QORVideoPlaybackConfig& videoPlaybackConfig,
             const SharedOptional<QORAdLoadDecision>& strategyDecision);

// The first non-blank of the model's main image, the bid's images, the video's poster (with video data), the
// model's icon and the bid's logo, trimmed; empty when none.
std::string resolveMainImageURL(const QORAdDisplayModel& model, const Bid& bid,
                                const std::optional<QORVideoAdData>& videoData);

// The non-blank entries of `urls`, trimmed; without any, the URLs of the typed entries whose event is `event`
// (underscores and letter case ignored), trimmed, blanks dropped, duplicates kept.
std::vector<std::string> collectTrackingURLs(const std::optional<std::vector<std::string>>& urls,
                                             const std::optional<std::vector<TrackingEvent>>& tracking,
                                             std::string_view event);

}  // namespace QORInterstitialDisplayModelMapper

}  // namespace qor
