/*
 * Recasts a finished video load as a full-screen result, pairing the video load's outcome with the
 * host's own request.
 */
#include "qor/video/QORVideoAdLoadResult.h"

#include <utility>

namespace qor {

// Takes both arguments by value and moves their members on; result.request is dropped. Status and
// data pass unchanged, so isSuccess() answers as it did for the video result.
QORFullScreenVideoAdLoadResult QORFullScreenVideoAdLoadResult::from(QORVideoAdLoadResult result,
                                                                    QORFullScreenVideoAdLoadRequest request) {
    return QORFullScreenVideoAdLoadResult{.status = result.status,
                                          .request = std::move(request),
                                          .fullScreenVideoData = std::move(result.videoData),
                                          .response = std::move(result.response),
                                          .error = std::move(result.error),
                                          .requestId = std::move(result.requestId),
                                          .traceId = std::move(result.traceId),
                                          .duration = result.duration};
}

}  // namespace qor
