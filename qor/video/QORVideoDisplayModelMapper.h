// Internal: from a bid or its display model to the shared video ad data.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoAdData.h"

// From a bid, or its display model, to the shared video ad data: which bids count as playable video, which image
// serves as the poster, which skip offset applies and which tracking URLs go with the video. The playback
// configuration is stored as given; resolving it is the caller's work. Pure; any thread.
namespace qor::QORVideoDisplayModelMapper {

// The display model of the bid (QORDisplayModelMapper), then map(displayModel, playbackConfig).
std::optional<QORVideoAdData> map(const Bid& bid, const QORVideoPlaybackConfig& playbackConfig,
                                  const SharedOptional<QORAdLoadDecision>& strategyDecision);
// Nothing when the model has no video or its URL is blank. The tracking group is the raw bid's afresh; the
// poster is the first non-blank of the main image, the bid's images, the icon and the bid's logo, trimmed; the
// skip offset is the bid's, else the placement policy's rounded up to whole seconds, never negative.
std::optional<QORVideoAdData> map(const QORAdDisplayModel& displayModel, const QORVideoPlaybackConfig& playbackConfig);
// The same, taking the model over instead of copying it.
std::optional<QORVideoAdData> map(QORAdDisplayModel&& displayModel, const QORVideoPlaybackConfig& playbackConfig);
// For a model just made by QORDisplayModelMapper and not changed since: its tracking group is its raw bid's, so
// the video data shares that instance, and the model itself, instead of building the group again or copying the
// model. Otherwise as map(displayModel, ...).
std::optional<QORVideoAdData> mapFreshModel(const SharedValue<QORAdDisplayModel>& displayModel,
                                            const QORVideoPlaybackConfig& playbackConfig);
// The same data for a fresh model that has a playable video, as a value: a holder's member is then built from it
// in place. `poster` is posterURL(displayModel), for a caller that has it already.
QORVideoAdData mapFreshPlayableModel(const SharedValue<QORAdDisplayModel>& displayModel,
                                     const QORVideoPlaybackConfig& playbackConfig, std::string poster);

// The model has a video whose URL is not blank: map() gives data for it.
bool hasPlayableVideo(const QORAdDisplayModel& displayModel);
// The first non-blank of the main image, the bid's images, the icon and the bid's logo, trimmed; "" when none.
std::string posterURL(const QORAdDisplayModel& displayModel);

}  // namespace qor::QORVideoDisplayModelMapper
