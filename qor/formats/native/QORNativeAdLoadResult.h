// Public: the outcomes of native and poster loads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/formats/native/QORNativeAdLoadRequest.h"
#include "qor/response/AdResponse.h"

namespace qor {

class QORSelfRenderedNativeAd;

// How a native or a poster load ended: the load states themselves ("success", "noFill", ... matched exactly).
using QORNativeAdLoadStatus = QORAdLoadState;
using QORPosterAdLoadStatus = QORAdLoadState;

// The outcome of a native load.
struct QORNativeAdLoadResult {
    QORNativeAdLoadStatus status = QORNativeAdLoadStatus::failed;
    QORNativeAdLoadRequest request;
    std::optional<QORAdDisplayModel> nativeData;
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load to its result.
    double duration = 0;

    // A success with a display model.
    bool isSuccess() const { return status == QORNativeAdLoadStatus::success && nativeData.has_value(); }
    // A new ad for the host to render, for a successful load of an app-rendered request; else nothing.
    std::shared_ptr<QORSelfRenderedNativeAd> makeSelfRenderedAd() const;
};

// The outcome of a poster load.
struct QORPosterAdLoadResult {
    QORPosterAdLoadStatus status = QORPosterAdLoadStatus::failed;
    QORPosterAdLoadRequest request;
    std::optional<QORAdDisplayModel> posterData;
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    double duration = 0;

    bool isSuccess() const { return status == QORPosterAdLoadStatus::success && posterData.has_value(); }
    QORAdLoadState state() const { return status; }
    QORAdType adType() const { return QORAdType::poster; }
};

}  // namespace qor
