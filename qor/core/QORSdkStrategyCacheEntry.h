// Internal: one preloaded strategy in the SDK object's cache.
#pragma once

#include "qor/core/QORSdk.h"
#include "qor/platform/runtime/Date.h"
#include "qor/strategy/StrategyResponse.h"

namespace qor {

// One successful strategy preload and when it was stored.
struct QORSdk::StrategyCacheEntry {
    StrategyResponse response;
    platform::Date cachedAt;
};

}  // namespace qor
