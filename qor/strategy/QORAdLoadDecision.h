#pragma once

#include <optional>
#include <string>

#include "qor/api/QORAdType.h"
#include "qor/display/QORSDKDisplayStyle.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor {

// The resolved decision for one placement request, attached to the ad response it was requested under. Only
// the fields the ad request side needs are here so far; the policies join them with the strategy work.
struct QORAdLoadDecision {
    std::string mediaSiteId;
    QORAdType adType = QORAdType::custom;
    QORSDKDisplayStyle displayStyle = QORSDKDisplayStyle::defaultStyle;
    QORStrategySource strategySource = QORStrategySource::localDefault;
    std::optional<std::string> strategyVersion;

    bool operator==(const QORAdLoadDecision&) const = default;
};

}  // namespace qor
