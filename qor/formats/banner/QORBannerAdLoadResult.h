// Public: the one outcome of a banner load.
#pragma once

#include <optional>
#include <string>

#include "qor/diagnostics/QORError.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"

namespace qor {

// The one outcome of a banner load. `request` is the host's request as passed; the strategy-adjusted copy lives
// in the banner's `sourceRequest`.
struct QORBannerAdLoadResult {
    QORBannerAdLoadStatus status = QORBannerAdLoadStatus::failed;
    QORBannerAdLoadRequest request;
    // Only on success.
    std::optional<QORBannerDisplayModel> bannerData;
    // On success, noFill and invalidMaterial.
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load.
    double duration = 0;

    bool isSuccess() const { return status == QORBannerAdLoadStatus::success && bannerData.has_value(); }
};

}  // namespace qor
