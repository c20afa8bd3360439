/*
 * Turns the host's video requests into load requests, with a full-screen request passing through
 * the video form as ad type 7.
 */
#include "qor/video/QORVideoAdLoadRequest.h"

#include "qor/platform/text/Uuid.h"

namespace qor {

AdLoadRequest QORVideoAdLoadRequest::toAdLoadRequest() const {
    // A caller that needs the impression id again must keep this result.
    return AdLoadRequest(mediaSiteId, apiAdType, platform::Uuid::random().lowerString(), tagId, width, height,
                         imageCount, bidfloor, dplink, "", QORAdRenderMode::automatic);
}

QORVideoAdLoadRequest QORFullScreenVideoAdLoadRequest::toVideoAdLoadRequest() const {
    return {.mediaSiteId = mediaSiteId,
            .tagId = tagId,
            .width = width,
            .height = height,
            .imageCount = imageCount,
            .bidfloor = bidfloor,
            .dplink = dplink,
            .apiAdType = 7,
            .playbackConfig = playbackConfig};
}

}  // namespace qor
