/*
 * Turns one bid into a complete rewarded video model, or into nothing when its display model has
 * no id or no playable video. Both map overloads end in mapInto, which makes the shared display
 * model first, checks it, and then builds the rewarded and the video data around it. Bid, decision
 * and display model travel in shared holders, so the nested parts refer to one instance of each.
 * The last steps depend on their order, because one poster text serves both parts.
 */
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"

#include <algorithm>
#include <utility>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor::QORRewardedVideoDisplayModelMapper {

namespace {

// Takes the first of adid, id and the display model's bidId that is not blank, trimmed: an adid of
// " " with the id "bid-9" gives "bid-9".
std::string rewardedMapperRewardId(const Bid& bid, const QORAdDisplayModel& displayModel) {
    // Read in place: a list of the optionals themselves would copy every candidate first.
    for (const std::string* candidate :
         {bid.adid ? &*bid.adid : nullptr, bid.id ? &*bid.id : nullptr, &displayModel.bidId}) {
        // An absent optional was entered as null above.
        if (!candidate) continue;
        if (auto value = platform::text::trimmedNonEmpty(*candidate)) return std::move(*value);
    }
    // mapInto turns away an empty bidId, so from there this is reached only when that id is all
    // blanks. The value is random: mapping such a bid twice gives two different reward ids.
    return platform::Uuid::random().lowerString();
}

}  // namespace

std::vector<std::string> trackingURLs(std::string_view eventKey, const std::optional<std::vector<std::string>>& list,
                                      const std::optional<std::vector<TrackingEvent>>& tracking) {
    // Passing a single key keeps similar events out: "close" does not pick up "video_close"
    // entries.
    return mergedTrackingURLs(list, tracking, {eventKey});
}

std::string posterImageURL(const QORAdDisplayModel& displayModel, const Bid& bid, const QORVideoAdData& videoData) {
    for (const std::string* candidate : {&videoData.posterURL, &displayModel.nativeData.mainImageURL}) {
        if (auto value = platform::text::trimmedNonEmpty(*candidate)) return *value;
    }
    if (bid.images) {
        for (const std::string& image : *bid.images) {
            if (auto value = platform::text::trimmedNonEmpty(image)) return *value;
        }
    }
    // The icon ranks below the bid's images, so it is used only when none of them has text.
    if (auto value = platform::text::trimmedNonEmpty(displayModel.nativeData.iconURL)) return *value;
    if (bid.logo) {
        if (auto value = platform::text::trimmedNonEmpty(*bid.logo)) return *value;
    }
    return "";
}

std::optional<QORRewardedVideoDisplayModel> map(const Bid& bid, const std::string& requestId,
                                                const std::string& traceId, double showTimeout,
                                                std::int64_t skipAfterSeconds,
                                                const QORVideoPlaybackConfig& playbackConfig,
                                                const QORRewardedVideoPolicy& rewardedPolicy,
                                                const std::optional<QORAdLoadDecision>& strategyDecision) {
    // Copies the bid and the decision once, here; the nested models then share these copies
    // instead of making their own.
    return map(SharedValue<Bid>(bid), requestId, traceId, showTimeout, skipAfterSeconds, playbackConfig, rewardedPolicy,
               SharedOptional<QORAdLoadDecision>(strategyDecision));
}

std::optional<QORRewardedVideoDisplayModel> map(const SharedValue<Bid>& sharedBid, const std::string& requestId,
                                                const std::string& traceId, double showTimeout,
                                                std::int64_t skipAfterSeconds,
                                                const QORVideoPlaybackConfig& playbackConfig,
                                                const QORRewardedVideoPolicy& rewardedPolicy,
                                                const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    std::optional<QORRewardedVideoDisplayModel> model;
    // The returned flag can be ignored, since the model stays empty exactly when mapInto returns
    // false.
    mapInto(model, sharedBid, requestId, traceId, showTimeout, skipAfterSeconds, playbackConfig, rewardedPolicy,
            strategyDecision);
    return model;
}

bool mapInto(std::optional<QORRewardedVideoDisplayModel>& out, const SharedValue<Bid>& sharedBid,
             const std::string& requestId, const std::string& traceId, double showTimeout,
             std::int64_t skipAfterSeconds, const QORVideoPlaybackConfig& playbackConfig,
             const QORRewardedVideoPolicy& rewardedPolicy, const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const Bid& bid = *sharedBid;
    const SharedValue<QORAdDisplayModel> sharedModel = QORDisplayModelMapper::mapShared(sharedBid, strategyDecision);
    const QORAdDisplayModel& displayModel = *sharedModel;
    // Both checks come before `out` is touched, so a refused bid leaves an earlier value there
    // intact.
    if (displayModel.bidId.empty()) return false;
    if (!QORVideoDisplayModelMapper::hasPlayableVideo(displayModel)) return false;
    // The video's poster is the first usable of the same candidates as the rewarded poster, trimmed: one for both.
    std::string poster = QORVideoDisplayModelMapper::posterURL(displayModel);
    const QORNativeAdData& native = displayModel.nativeData;
    // A fresh model's group is the bid's: its lists follow the same rules, so they are copied, not merged again.
    // Only the close list differs, when the bid has a video close list of its own.
    const QORTrackingURLGroup& group = *displayModel.tracking;
    // Captures by reference, which holds because it runs inside the emplace below. A video close
    // list that is present but blank falls to the "close" tracking entries, not to the bid's plain
    // close list. The reward is fixed at one "reward"; just its id depends on the bid.
    const auto makeRewardedData = [&] {
        return QORRewardedVideoAdData(
            displayModel.bidId, requestId, traceId, native.title, native.descriptionText, native.iconURL, poster,
            native.callToAction, displayModel.action, group.showTrackingUrls, group.clickTrackingUrls,
            bid.videoCloseMurls ? trackingURLs("close", bid.videoCloseMurls, bid.tracking) : group.closeTrackingUrls,
            group.videoStartTrackingUrls, group.videoCompleteTrackingUrls, group.videoSkipTrackingUrls, showTimeout,
            skipAfterSeconds, rewardedPolicy.skipEnabled, rewardedPolicy.rewardOnVideoComplete,
            rewardedPolicy.maxRewardPerSession,
            QORRewardedInfo{.rewardId = rewardedMapperRewardId(bid, displayModel),
                            .rewardName = "reward",
                            .rewardAmount = 1,
                            .rewardMetadata = std::nullopt},
            sharedBid);
    };
    // Runs after the rewarded data is built, so it may take the poster.
    const auto makeVideoData = [&] {
        return QORVideoDisplayModelMapper::mapFreshPlayableModel(sharedModel, playbackConfig, std::move(poster));
    };
    // emplace destroys the old value of `out` first, so no argument may refer into it. The model
    // declares rewardedData before videoData, so the poster is copied for the first and then moved
    // into the second; swapping those members would hand the rewarded data a moved-from poster.
    out.emplace(std::in_place, makeRewardedData, sharedModel, makeVideoData, sharedBid);
    return true;
}

}  // namespace qor::QORRewardedVideoDisplayModelMapper
