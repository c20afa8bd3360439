// Public: the one outcome of an interstitial load.
#pragma once

#include <optional>
#include <string>

#include "qor/diagnostics/QORError.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"
#include "qor/response/AdResponse.h"

namespace qor {

// The one outcome of an interstitial load. `request` is the host's request as passed.
struct QORInterstitialAdLoadResult {
    QORInterstitialAdLoadStatus status = QORInterstitialAdLoadStatus::failed;
    // An empty request until one is given, so a result can be built part by part.
    QORInterstitialAdLoadRequest request{.mediaSiteId = "",
                                         .tagId = "",
                                         .size = {},
                                         .imageCount = 1,
                                         .bidfloor = std::nullopt,
                                         .dplink = 0,
                                         .timeout = 0,
                                         .showTimeout = 0,
                                         .videoPlaybackConfig = QORVideoPlaybackConfig{}};
    // Only on success.
    std::optional<QORInterstitialDisplayModel> interstitialData;
    // On success, noFill and invalidMaterial.
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load.
    double duration = 0;

    bool isSuccess() const { return status == QORInterstitialAdLoadStatus::success && interstitialData.has_value(); }
};

}  // namespace qor
