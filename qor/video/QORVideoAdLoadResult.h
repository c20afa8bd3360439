// Public: the outcomes of video and full-screen video loads.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoAdLoadRequest.h"

namespace qor {

// How a video or full-screen video load ended: the load states themselves. A video load before start-up ends
// as failed, never as sdkNotInitialized.
using QORVideoAdLoadStatus = QORAdLoadState;

// The outcome of a video load.
struct QORVideoAdLoadResult {
    QORVideoAdLoadStatus status = QORVideoAdLoadStatus::failed;
    QORVideoAdLoadRequest request;
    std::optional<QORVideoAdData> videoData;
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load to its result.
    double duration = 0;

    bool isSuccess() const { return status == QORVideoAdLoadStatus::success && videoData.has_value(); }
};

// The outcome of a full-screen video load: the video load's result with the host's full-screen request.
struct QORFullScreenVideoAdLoadResult {
    QORVideoAdLoadStatus status = QORVideoAdLoadStatus::failed;
    QORFullScreenVideoAdLoadRequest request;
    std::optional<QORVideoAdData> fullScreenVideoData;
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    double duration = 0;

    // Every field of the video result, with `request` as the full-screen request.
    static QORFullScreenVideoAdLoadResult from(QORVideoAdLoadResult result, QORFullScreenVideoAdLoadRequest request);

    const std::optional<QORVideoAdData>& videoData() const { return fullScreenVideoData; }
    bool isSuccess() const { return status == QORVideoAdLoadStatus::success && fullScreenVideoData.has_value(); }
};

}  // namespace qor
