/*
 * Makes a self-rendered ad only after checking render mode, status and model, so the optional
 * model is never dereferenced while empty.
 */
#include "qor/formats/native/QORNativeAdLoadResult.h"

#include "qor/formats/native/QORSelfRenderedNativeAd.h"

namespace qor {

std::shared_ptr<QORSelfRenderedNativeAd> QORNativeAdLoadResult::makeSelfRenderedAd() const {
    if (request.renderMode != QORNativeAdRenderMode::appNative || status != QORNativeAdLoadStatus::success ||
        !nativeData) {
        return nullptr;
    }
    return QORSelfRenderedNativeAd::make(*nativeData);
}

}  // namespace qor
