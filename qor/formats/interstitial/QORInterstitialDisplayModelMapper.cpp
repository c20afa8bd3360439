#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor::QORInterstitialDisplayModelMapper {

std::string resolveMainImageURL(const QORAdDisplayModel& model, const Bid& bid,
                                const std::optional<QORVideoAdData>& videoData) {
    auto trimmed = [](std::string_view text) { return platform::text::trimmedView(text); };
    if (auto main = trimmed(model.nativeData.mainImageURL); !main.empty()) return std::string(main);
    if (bid.images) {
        for (const std::string& image : *bid.images) {
            if (auto entry = trimmed(image); !entry.empty()) return std::string(entry);
        }
    }
    if (videoData) {
        if (auto poster = trimmed(videoData->posterURL); !poster.empty()) return std::string(poster);
    }
    if (auto icon = trimmed(model.nativeData.iconURL); !icon.empty()) return std::string(icon);
    if (bid.logo) {
        if (auto logo = trimmed(*bid.logo); !logo.empty()) return std::string(logo);
    }
    return {};
}

std::vector<std::string> collectTrackingURLs(const std::optional<std::vector<std::string>>& urls,
                                             const std::optional<std::vector<TrackingEvent>>& tracking,
                                             std::string_view event) {
    return mergedTrackingURLs(urls, tracking, {event});
}

std::optional<QORInterstitialDisplayModel> map(const Bid& bid, const std::string& requestId, const std::string& traceId,
                                               double showTimeout, const QORVideoPlaybackConfig& videoPlaybackConfig,
                                               const std::optional<QORAdLoadDecision>& strategyDecision) {
    return map(SharedValue<Bid>(bid), requestId, traceId, showTimeout, videoPlaybackConfig,
               SharedOptional<QORAdLoadDecision>(strategyDecision));
}

std::optional<QORInterstitialDisplayModel> map(const SharedValue<Bid>& sharedBid, const std::string& requestId,
                                               const std::string& traceId, double showTimeout,
                                               const QORVideoPlaybackConfig& videoPlaybackConfig,
                                               const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    std::optional<QORInterstitialDisplayModel> model;
    mapInto(model, sharedBid, requestId, traceId, showTimeout, videoPlaybackConfig, strategyDecision);
    return model;
}

bool mapInto(std::optional<QORInterstitialDisplayModel>& out, const SharedValue<Bid>& sharedBid,
             const std::string& requestId, const std::string& traceId, double showTimeout,
             const QORVideoPlaybackConfig& videoPlaybackConfig,
             const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const Bid& bid = *sharedBid;
    const SharedValue<QORAdDisplayModel> sharedModel = QORDisplayModelMapper::mapShared(sharedBid, strategyDecision);
    const QORAdDisplayModel& model = *sharedModel;
    if (model.bidId.empty()) return false;
    // Initialised in one go: an empty optional of this size declared first is zero-filled whole (10 KB).
    std::optional<QORVideoAdData> videoData =
        model.videoAsset ? QORVideoDisplayModelMapper::mapFreshModel(sharedModel, videoPlaybackConfig)
                         : std::optional<QORVideoAdData>();
    std::string imageURL = resolveMainImageURL(model, bid, videoData);
    if (imageURL.empty() && !videoData) return false;

    QORInterstitialAdData data(model.bidId, requestId, traceId, model.nativeData.title,
                               model.nativeData.descriptionText, model.nativeData.iconURL, imageURL, imageURL,
                               model.nativeData.callToAction, model.action,
                               // The fresh model's group is the bid's, built by the same rule: copied.
                               model.tracking->showTrackingUrls, model.tracking->clickTrackingUrls,
                               model.tracking->closeTrackingUrls, showTimeout, sharedBid);
    out.emplace(std::move(data), sharedModel, std::move(videoData), sharedBid);
    return true;
}

}  // namespace qor::QORInterstitialDisplayModelMapper
