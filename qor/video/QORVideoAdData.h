// Public: one playable video ad as every video-capable format shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORVASTInlineDocument.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/response/AdResponse.h"
#include "qor/response/QORTrackingURLGroup.h"

namespace qor {

// One playable video ad as every video-capable format shows it: the texts, poster and click target, the video,
// its skip offset, the VAST document the bid carried, the tracking URLs, how playback starts, the display model
// it was made from and the bid as received. Built by QORVideoDisplayModelMapper.
struct QORVideoAdData {
    std::string bidId;
    std::string title;
    std::string descriptionText;
    std::string iconURL;
    // May be empty.
    std::string posterURL;
    std::string callToAction;
    QORActionModel action;
    QORVideoAssetModel videoAsset;
    // Never negative; absent when neither the bid nor the placement's policy gives one.
    std::optional<std::int64_t> skipAfterSeconds;
    std::optional<QORVASTInlineDocument> vastMetadata;
    // Shared with the display model when both come from one mapping of the bid.
    SharedValue<QORTrackingURLGroup> tracking;
    QORVideoPlaybackConfig playbackConfig;
    // Shared with the model of the format that holds this video, when both are the same mapping of the bid.
    SharedValue<QORAdDisplayModel> displayModel;
    SharedValue<Bid> rawBid;

    // Every field as given, except a negative skip offset, which is stored as 0.
    QORVideoAdData(std::string bidId, std::string title, std::string descriptionText, std::string iconURL,
                   std::string posterURL, std::string callToAction, QORActionModel action,
                   QORVideoAssetModel videoAsset, std::optional<std::int64_t> skipAfterSeconds,
                   std::optional<QORVASTInlineDocument> vastMetadata, SharedValue<QORTrackingURLGroup> tracking,
                   QORVideoPlaybackConfig playbackConfig, SharedValue<QORAdDisplayModel> displayModel,
                   SharedValue<Bid> rawBid);

    // The video URL is not blank (the stored URL itself is never trimmed).
    bool hasPlayableVideo() const;

    bool operator==(const QORVideoAdData&) const = default;
};

}  // namespace qor
