// Public: the one result of the unified load API.
#pragma once

#include <optional>
#include <string>

#include "qor/api/QORLoadedAd.h"
#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The one result of the unified load API.
struct QORUnifiedLoadResult {
    QORAdLoadState state = QORAdLoadState::failed;
    QORAdType adType = QORAdType::custom;
    std::string requestId;
    std::string traceId;
    std::optional<QORError> error;
    std::optional<QORLoadedAd> loadedAd;
    // Seconds.
    double duration = 0;

    // A success that carries its ad.
    bool isSuccess() const { return state == QORAdLoadState::success && loadedAd.has_value(); }

    bool operator==(const QORUnifiedLoadResult&) const = default;
};

}  // namespace qor
