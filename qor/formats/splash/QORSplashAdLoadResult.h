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
    QORSplashAdLoadStatus status;
    QORSplashAdLoadRequest request;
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
