/*
 * Turns the host's native and poster requests into load requests, fixing the ad type and adding a
 * fresh impression id.
 */
#include "qor/formats/native/QORNativeAdLoadRequest.h"

#include "qor/platform/text/Uuid.h"

namespace qor {

AdLoadRequest QORNativeAdLoadRequest::toAdLoadRequest() const {
    const bool appRendered = renderMode == QORNativeAdRenderMode::appNative;
    AdLoadRequest request(mediaSiteId, 1, platform::Uuid::random().lowerString(), tagId, width, height, imageCount,
                          bidfloor, dplink, "",
                          appRendered ? QORAdRenderMode::appNative : QORAdRenderMode::sdkTemplate);
    // Image-only requests also convert to sdkTemplate above; this flag alone tells them apart from
    // template requests.
    request.allowsSDKDisplayStyle = renderMode != QORNativeAdRenderMode::imageOnly;
    return request;
}

AdLoadRequest QORPosterAdLoadRequest::toAdLoadRequest() const {
    return AdLoadRequest(mediaSiteId, 8, platform::Uuid::random().lowerString(), tagId, width, height, 1, bidfloor,
                         dplink, "", QORAdRenderMode::automatic);
}

}  // namespace qor
