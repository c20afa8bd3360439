// Public: the one outcome of a splash load.
#pragma once

#include <optional>
#include <string>

#include "qor/diagnostics/QORError.h"
#include "qor/formats/splash/QORSplashAdLoadRequest.h"
#include "qor/formats/splash/QORSplashDisplayModel.h"

namespace qor {

// The one outcome of a splash load. `request` is the request the loader received (for the SDK object's load, the
// copy with the show timeout resolved and the main-asset flag cleared; before start-up, the host's own).
struct QORSplashAdLoadResult {
    QORSplashAdLoadStatus status = QORSplashAdLoadStatus::failed;
    // An empty request until one is given, so a result can be built part by part.
    QORSplashAdLoadRequest request{.mediaSiteId = "",
                                   .tagId = "",
                                   .size = {},
                                   .imageCount = 1,
                                   .bidfloor = std::nullopt,
                                   .dplink = 0,
                                   .timeout = 3,
                                   .countdownSeconds = 5,
                                   .showTimeout = 5,
                                   .allowMainAssetClick = std::nullopt};
    // Only on success.
    std::optional<QORSplashDisplayModel> splashData;
    // On success, noFill and invalidMaterial.
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load.
    double duration = 0;

    bool isSuccess() const { return status == QORSplashAdLoadStatus::success && splashData.has_value(); }
};

}  // namespace qor
