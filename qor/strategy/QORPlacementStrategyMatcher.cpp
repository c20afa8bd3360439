/*
 * Walks the placements once in document order, returning at the first id match with an acceptable
 * ad type and otherwise the first id match of any type.
 */
#include "qor/strategy/QORPlacementStrategyMatcher.h"

namespace qor {

const QORPlacementStrategy* QORPlacementStrategyMatcher::match(std::string_view mediaSiteId, QORAdType adType,
                                                               const QORStrategyData* strategy) {
    if (strategy == nullptr) return nullptr;
    const QORPlacementStrategy* first = nullptr;
    for (const QORPlacementStrategy& placement : strategy->placements) {
        if (placement.mediaSiteId != mediaSiteId) continue;
        if (!placement.adType || *placement.adType == adType || *placement.adType == QORAdType::custom) {
            return &placement;
        }
        // Set once, so later mismatches never replace the earliest one.
        if (first == nullptr) first = &placement;
    }
    return first;
}

}  // namespace qor
