// Internal: point and pixel conversion on the main screen's density.
#pragma once

#include <cstdint>

#include "qor/util/IgnoredContext.h"

namespace qor {

// Point and pixel conversion on the main screen's density (its scale, never below 1), read on the main thread
// on every call.
class DensityUtils {
public:
    DensityUtils() = delete;

    // density × dp, truncated toward zero.
    static std::int64_t dp2px(IgnoredContext context, double dp);
    static std::int64_t sp2px(IgnoredContext context, double sp) { return dp2px(context, sp); }
    // px ÷ density, not rounded.
    static double px2dp(IgnoredContext context, double px);
    static double px2sp(IgnoredContext context, double px) { return px2dp(context, px); }

    // The main screen's scale, waiting for the main thread when called elsewhere; below 1 (or not a number) is 1.
    static double screenDensity();
};

}  // namespace qor
