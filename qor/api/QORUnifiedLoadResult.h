#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/api/QORAdLoadState.h"
#include "qor/api/QORAdType.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The loaded ad of a unified load, one case per format; carried through unchanged by those that do not show it.
struct QORLoadedAd;

// The one result of the unified load API.
struct QORUnifiedLoadResult {
    QORAdLoadState state = QORAdLoadState::failed;
    QORAdType adType = QORAdType::custom;
    std::string requestId;
    std::string traceId;
    std::optional<QORError> error;
    std::shared_ptr<const QORLoadedAd> loadedAd;
    // Seconds.
    double duration = 0;
};

}  // namespace qor
