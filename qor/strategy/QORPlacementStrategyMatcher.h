// Internal: finds a load's placement in a strategy document.
#pragma once

#include <string_view>

#include "qor/base/QORAdType.h"
#include "qor/strategy/QORPlacementStrategy.h"
#include "qor/strategy/QORStrategyData.h"

namespace qor {

// Finds a load's placement in a strategy document.
struct QORPlacementStrategyMatcher {
    // Among the placements whose id equals `mediaSiteId` exactly, in document order: the first whose ad type is
    // unset, equal to `adType` or custom; else the first of them even though its type differs (the caller then
    // refuses it); nothing when no id matches or there is no document. The result points into `strategy`.
    static const QORPlacementStrategy* match(std::string_view mediaSiteId, QORAdType adType,
                                             const QORStrategyData* strategy);
};

}  // namespace qor
