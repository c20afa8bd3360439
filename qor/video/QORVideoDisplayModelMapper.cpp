/*
 * Builds the video record of an ad from a bid or its display model. The entry points that return
 * an optional first turn away a model whose video URL is blank; what passes goes through one
 * shared field list, with a tracking group either taken from the model or made again from its raw
 * bid. The poster and the skip offset come from fallback chains on the way. The record also
 * receives the shared model and the raw bid it was built from.
 */
#include "qor/video/QORVideoDisplayModelMapper.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::QORVideoDisplayModelMapper {

bool hasPlayableVideo(const QORAdDisplayModel& displayModel) {
    return displayModel.videoAsset && !platform::text::trimmedView(displayModel.videoAsset->url).empty();
}

// Candidates are judged and returned trimmed, so a string of spaces counts as absent: a blank main
// image with the images "" and " a.png " gives "a.png". The order of the checks is the priority.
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

namespace {

std::optional<std::int64_t> skipOffset(const QORAdDisplayModel& model) {
    std::optional<std::int64_t> offset = model.rawBid->skipAfterSeconds;
    if (!offset && model.strategyDecision) {
        // The name binds to the optional, not to its number, so the condition tests for presence
        // and a policy of 0 still counts.
        if (const auto& policySeconds = model.strategyDecision->displayPolicy.skipAfterSeconds) {
            // Infinite, not a number or beyond the integer range: no offset.
            offset = platform::text::exactInt64(std::ceil(*policySeconds));
        }
    }
    if (offset && *offset < 0) offset = 0;
    return offset;
}

// Every field of the video data, handed to `make`, which builds the record where its result goes: an optional's
// storage or a holder's member, not aside first and then moved in.
template <class Make>
auto build(const SharedValue<QORAdDisplayModel>& sharedModel, const QORVideoPlaybackConfig& playbackConfig,
           const SharedValue<QORTrackingURLGroup>& tracking, std::string poster, Make make) {
    const QORAdDisplayModel& displayModel = *sharedModel;
    const QORNativeAdData& native = displayModel.nativeData;
    const Bid& rawBid = *displayModel.rawBid;
    // The arguments are positional and must keep the order of the record's constructor. The video
    // asset is dereferenced untested, so callers must have established hasPlayableVideo first.
    return make(displayModel.bidId, native.title, native.descriptionText, native.iconURL, std::move(poster),
                native.callToAction, displayModel.action, *displayModel.videoAsset, skipOffset(displayModel),
                rawBid.vastMetadata, tracking, playbackConfig, sharedModel, displayModel.rawBid);
}

std::optional<QORVideoAdData> buildOptional(const SharedValue<QORAdDisplayModel>& sharedModel,
                                            const QORVideoPlaybackConfig& playbackConfig,
                                            const SharedValue<QORTrackingURLGroup>& tracking) {
    return build(sharedModel, playbackConfig, tracking, posterURL(*sharedModel), [](auto&&... fields) {
        return std::optional<QORVideoAdData>(std::in_place, std::forward<decltype(fields)>(fields)...);
    });
}

}  // namespace

std::optional<QORVideoAdData> map(const Bid& bid, const QORVideoPlaybackConfig& playbackConfig,
                                  const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const SharedValue<QORAdDisplayModel> displayModel =
        QORDisplayModelMapper::mapShared(SharedValue<Bid>(bid), strategyDecision);
    if (!hasPlayableVideo(*displayModel)) return std::nullopt;
    return buildOptional(displayModel, playbackConfig, displayModel->tracking);
}

std::optional<QORVideoAdData> map(const QORAdDisplayModel& displayModel, const QORVideoPlaybackConfig& playbackConfig) {
    // Testing before the copy spares a model without a video that cost. The temporary then selects
    // the rvalue overload, which tests again.
    if (!hasPlayableVideo(displayModel)) return std::nullopt;
    return map(QORAdDisplayModel(displayModel), playbackConfig);
}

std::optional<QORVideoAdData> map(QORAdDisplayModel&& displayModel, const QORVideoPlaybackConfig& playbackConfig) {
    if (!hasPlayableVideo(displayModel)) return std::nullopt;
    // The group is read through the model's raw bid, so it must be made before the next line moves
    // the model away.
    const SharedValue<QORTrackingURLGroup> tracking(displayModel.rawBid->trackingURLGroup());
    return buildOptional(SharedValue<QORAdDisplayModel>(std::move(displayModel)), playbackConfig, tracking);
}

std::optional<QORVideoAdData> mapFreshModel(const SharedValue<QORAdDisplayModel>& displayModel,
                                            const QORVideoPlaybackConfig& playbackConfig) {
    if (!hasPlayableVideo(*displayModel)) return std::nullopt;
    return buildOptional(displayModel, playbackConfig, displayModel->tracking);
}

// Unlike mapFreshModel this does not test for a video: the caller must have done so, since there
// is no empty result to return.
QORVideoAdData mapFreshPlayableModel(const SharedValue<QORAdDisplayModel>& displayModel,
                                     const QORVideoPlaybackConfig& playbackConfig, std::string poster) {
    return build(displayModel, playbackConfig, displayModel->tracking, std::move(poster),
                 [](auto&&... fields) { return QORVideoAdData(std::forward<decltype(fields)>(fields)...); });
}

}  // namespace qor::QORVideoDisplayModelMapper
