#include "qor/video/QORVideoDisplayModelMapper.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::QORVideoDisplayModelMapper {

namespace {

std::string posterURL(const QORAdDisplayModel& model) {
    const auto usable = [](std::string_view text) { return !platform::text::trimmedView(text).empty(); };
    if (usable(model.nativeData.mainImageURL)) return platform::text::trimmed(model.nativeData.mainImageURL);
    if (model.rawBid->images) {
        for (const std::string& image : *model.rawBid->images) {
            if (usable(image)) return platform::text::trimmed(image);
        }
    }
    if (usable(model.nativeData.iconURL)) return platform::text::trimmed(model.nativeData.iconURL);
    if (model.rawBid->logo && usable(*model.rawBid->logo)) return platform::text::trimmed(*model.rawBid->logo);
    return "";
}

std::optional<std::int64_t> skipOffset(const QORAdDisplayModel& model) {
    std::optional<std::int64_t> offset = model.rawBid->skipAfterSeconds;
    if (!offset && model.strategyDecision) {
        if (const auto& policySeconds = model.strategyDecision->displayPolicy.skipAfterSeconds) {
            // Infinite, not a number or beyond the integer range: no offset.
            offset = platform::text::exactInt64(std::ceil(*policySeconds));
        }
    }
    if (offset && *offset < 0) offset = 0;
    return offset;
}

bool playable(const QORAdDisplayModel& displayModel) {
    return displayModel.videoAsset && !platform::text::trimmedView(displayModel.videoAsset->url).empty();
}

std::optional<QORVideoAdData> build(SharedValue<QORAdDisplayModel> sharedModel,
                                    const QORVideoPlaybackConfig& playbackConfig,
                                    SharedValue<QORTrackingURLGroup> tracking) {
    const QORAdDisplayModel& displayModel = *sharedModel;
    const QORNativeAdData& native = displayModel.nativeData;
    std::string bidId = displayModel.bidId;
    std::string title = native.title;
    std::string descriptionText = native.descriptionText;
    std::string iconURL = native.iconURL;
    std::string poster = posterURL(displayModel);
    std::string callToAction = native.callToAction;
    QORActionModel action = displayModel.action;
    QORVideoAssetModel video = *displayModel.videoAsset;
    const std::optional<std::int64_t> skip = skipOffset(displayModel);
    const SharedValue<Bid> rawBid = displayModel.rawBid;
    return QORVideoAdData(std::move(bidId), std::move(title), std::move(descriptionText), std::move(iconURL),
                          std::move(poster), std::move(callToAction), std::move(action), std::move(video), skip,
                          rawBid->vastMetadata, std::move(tracking), playbackConfig, std::move(sharedModel), rawBid);
}

}  // namespace

std::optional<QORVideoAdData> map(const Bid& bid, const QORVideoPlaybackConfig& playbackConfig,
                                  const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    QORAdDisplayModel displayModel = QORDisplayModelMapper::map(SharedValue<Bid>(bid), strategyDecision);
    if (!playable(displayModel)) return std::nullopt;
    SharedValue<QORTrackingURLGroup> tracking = displayModel.tracking;
    return build(std::move(displayModel), playbackConfig, std::move(tracking));
}

std::optional<QORVideoAdData> map(const QORAdDisplayModel& displayModel, const QORVideoPlaybackConfig& playbackConfig) {
    if (!playable(displayModel)) return std::nullopt;
    return map(QORAdDisplayModel(displayModel), playbackConfig);
}

std::optional<QORVideoAdData> map(QORAdDisplayModel&& displayModel, const QORVideoPlaybackConfig& playbackConfig) {
    if (!playable(displayModel)) return std::nullopt;
    SharedValue<QORTrackingURLGroup> tracking(displayModel.rawBid->trackingURLGroup());
    return build(std::move(displayModel), playbackConfig, std::move(tracking));
}

std::optional<QORVideoAdData> mapFreshModel(const SharedValue<QORAdDisplayModel>& displayModel,
                                            const QORVideoPlaybackConfig& playbackConfig) {
    if (!playable(*displayModel)) return std::nullopt;
    return build(displayModel, playbackConfig, displayModel->tracking);
}

}  // namespace qor::QORVideoDisplayModelMapper
