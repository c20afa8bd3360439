// Internal: whether the process-wide video cache and the players it feeds have no real-time work left.
#pragma once

#include "qor/platform/media/PlayerItem.h"
#include "qor/video/QORVideoDiskCache.h"

namespace qor::testkit {

// No download of the shared video cache runs and no player still opens media one of them brought: both take real
// time, so a manual clock moves on only once this holds.
inline bool videoSettled() {
    return QORVideoDiskCache::shared()->transfersInFlight() == 0 &&
           platform::media::PlayerItem::arrivingOpensInFlight() == 0;
}

}  // namespace qor::testkit
