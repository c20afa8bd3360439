#include "qor/video/QORVideoAdLoadResult.h"

#include <utility>

namespace qor {

QORFullScreenVideoAdLoadResult QORFullScreenVideoAdLoadResult::from(QORVideoAdLoadResult result,
                                                                    QORFullScreenVideoAdLoadRequest request) {
    return QORFullScreenVideoAdLoadResult{
        result.status,           std::move(request),          std::move(result.videoData), std::move(result.response),
        std::move(result.error), std::move(result.requestId), std::move(result.traceId),   result.duration};
}

}  // namespace qor
