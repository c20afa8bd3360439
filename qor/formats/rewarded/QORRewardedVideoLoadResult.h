// Public: the one outcome of a rewarded load.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdLoadState.h"
#include "qor/diagnostics/QORError.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"
#include "qor/response/AdResponse.h"

namespace qor {

// The six outcomes of a rewarded load, named (and spelled as raw texts) as every load's.
using QORRewardedVideoLoadStatus = QORAdLoadState;

// The one outcome of a rewarded load. `request` is the host's request as passed.
struct QORRewardedVideoLoadResult {
    QORRewardedVideoLoadStatus status = QORRewardedVideoLoadStatus::failed;
    // An empty request until one is given, so a result can be built part by part.
    QORRewardedVideoLoadRequest request{.mediaSiteId = "",
                                        .tagId = "",
                                        .size = {},
                                        .imageCount = 1,
                                        .bidfloor = std::nullopt,
                                        .dplink = 0,
                                        .timeout = 5,
                                        .showTimeout = 1,
                                        .skipAfterSeconds = std::nullopt,
                                        .playbackConfig = std::nullopt};
    // Only on success.
    std::optional<QORRewardedVideoDisplayModel> rewardedData;
    // Whenever an answer arrived: success, noFill and invalidMaterial.
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load.
    double duration = 0;

    bool isSuccess() const { return status == QORRewardedVideoLoadStatus::success && rewardedData.has_value(); }
};

}  // namespace qor
