// Internal: turns one bid into a banner, or rejects it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

struct QORAdLoadDecision;

// Turns one bid into a banner, or rejects it: a banner needs an image, a playable video or a safe HTML creative,
// and the images the strategy's display style asks for. Pure.
namespace QORBannerDisplayModelMapper {

std::optional<QORBannerDisplayModel> map(const Bid& bid, const std::string& requestId, const std::string& traceId,
                                         const QORBannerAdLoadRequest& request,
                                         const QORBannerRefreshPolicy& refreshPolicy,
                                         const std::optional<QORAdLoadDecision>& strategyDecision);
// The same; every model nested in the answer holds the given bid and decision.
std::optional<QORBannerDisplayModel> map(const SharedValue<Bid>& bid, const std::string& requestId,
                                         const std::string& traceId, const QORBannerAdLoadRequest& request,
                                         const QORBannerRefreshPolicy& refreshPolicy,
                                         const SharedOptional<QORAdLoadDecision>& strategyDecision);
// The same, built straight into `out` (which is left alone when the bid is rejected): a record this large is not
// moved once more into its holder. True when the bid maps.
bool mapInto(std::optional<QORBannerDisplayModel>& out, const SharedValue<Bid>& bid, const std::string& requestId,
             const std::string& traceId, const QORBannerAdLoadRequest& request,
             const QORBannerRefreshPolicy& refreshPolicy, const SharedOptional<QORAdLoadDecision>& strategyDecision);

// The bid's video URL, trimmed, when it is an http or https URL with a host.
std::optional<platform::URL> videoURL(const Bid& bid);

// The first non-blank of the model's main image, the bid's images, the model's icon and the bid's logo,
// trimmed; empty when none.
std::string primaryImageURL(const QORAdDisplayModel& model, const Bid& bid);

// The non-blank entries of `urls`, trimmed; without any, the URLs of the typed entries whose event is `event`
// (underscores and letter case ignored), trimmed, blanks dropped, duplicates kept.
std::vector<std::string> trackingURLs(const std::optional<std::vector<std::string>>& urls,
                                      const std::optional<std::vector<TrackingEvent>>& tracking,
                                      std::string_view event);

}  // namespace QORBannerDisplayModelMapper

}  // namespace qor
