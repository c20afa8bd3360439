/*
 * Stores the parts of a video ad and settles two edge cases: a negative skip offset, and a video
 * URL made of blanks.
 */
#include "qor/video/QORVideoAdData.h"

#include <algorithm>
#include <utility>

#include "qor/platform/text/Text.h"

namespace qor {

// The parameters bear the names of the members, and inside the initialisers the names mean the
// parameters. An offset of -3 becomes 0 and 5 stays 5, while an absent one stays absent, since 0
// would be a real offset.
QORVideoAdData::QORVideoAdData(std::string bidId, std::string title, std::string descriptionText, std::string iconURL,
                               std::string posterURL, std::string callToAction, QORActionModel action,
                               QORVideoAssetModel videoAsset, std::optional<std::int64_t> skipAfterSeconds,
                               std::optional<QORVASTInlineDocument> vastMetadata,
                               SharedValue<QORTrackingURLGroup> tracking, QORVideoPlaybackConfig playbackConfig,
                               SharedValue<QORAdDisplayModel> displayModel, SharedValue<Bid> rawBid)
    : bidId(std::move(bidId)),
      title(std::move(title)),
      descriptionText(std::move(descriptionText)),
      iconURL(std::move(iconURL)),
      posterURL(std::move(posterURL)),
      callToAction(std::move(callToAction)),
      action(std::move(action)),
      videoAsset(std::move(videoAsset)),
      skipAfterSeconds(skipAfterSeconds ? std::optional(std::max<std::int64_t>(*skipAfterSeconds, 0)) : std::nullopt),
      vastMetadata(std::move(vastMetadata)),
      tracking(std::move(tracking)),
      playbackConfig(playbackConfig),
      displayModel(std::move(displayModel)),
      rawBid(std::move(rawBid)) {}

// Trimming here only decides the answer; a URL of spaces and line breaks counts as empty.
bool QORVideoAdData::hasPlayableVideo() const { return !platform::text::trimmedView(videoAsset.url).empty(); }

}  // namespace qor
