#include "qor/display/QORNativeAdLoadResult.h"

#include "qor/formats/native/QORSelfRenderedNativeAd.h"

namespace qor {

// The statuses and load states are one list of names, so a status converts to the state of its position.
static_assert([] {
    if (allCases<QORPosterAdLoadStatus>().size() != allCases<QORAdLoadState>().size()) return false;
    for (QORPosterAdLoadStatus status : allCases<QORPosterAdLoadStatus>()) {
        if (toString(status) != toString(static_cast<QORAdLoadState>(status))) return false;
    }
    return true;
}());

std::shared_ptr<QORSelfRenderedNativeAd> QORNativeAdLoadResult::makeSelfRenderedAd() const {
    if (request.renderMode != QORNativeAdRenderMode::appNative || status != QORNativeAdLoadStatus::success ||
        !nativeData) {
        return nullptr;
    }
    return std::make_shared<QORSelfRenderedNativeAd>(*nativeData);
}

}  // namespace qor
