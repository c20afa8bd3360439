#include "qor/video/QORVideoAdLoadRequest.h"

#include "qor/platform/text/Uuid.h"

namespace qor {

AdLoadRequest QORVideoAdLoadRequest::toAdLoadRequest() const {
    return AdLoadRequest(mediaSiteId, apiAdType, platform::Uuid::random().lowerString(), tagId, width, height,
                         imageCount, bidfloor, dplink, "", QORAdRenderMode::automatic);
}

QORVideoAdLoadRequest QORFullScreenVideoAdLoadRequest::toVideoAdLoadRequest() const {
    return QORVideoAdLoadRequest{mediaSiteId, tagId, width, height, imageCount, bidfloor, dplink, 7, playbackConfig};
}

}  // namespace qor
