// Internal: screen facts and point-pixel conversion for hosts.
#pragma once

#include <cstdint>

#include "qor/util/IgnoredContext.h"

namespace qor {

// Screen facts and rounded point-pixel conversion for hosts. Every call reads the main screen on the main
// thread, so a call from another thread waits for it.
class ScreenUtil {
public:
    ScreenUtil() = delete;

    // density × dip + 0.5, truncated toward zero.
    static std::int64_t dip2px(IgnoredContext context, double dip);
    static std::int64_t dip2pxC(IgnoredContext context, double dip) { return dip2px(context, dip); }
    // px ÷ density + 0.5, truncated toward zero.
    static std::int64_t px2dip(IgnoredContext context, double px);
    static std::int64_t px2dipC(IgnoredContext context, double px) { return px2dip(context, px); }

    // The screen bounds in points, truncated toward zero.
    static std::int64_t getScreenWidth(IgnoredContext context);
    static std::int64_t getScreenHeight(IgnoredContext context);
    // The layout scale against a 1024 by 768 reference: width ÷ 1024 in portrait, height ÷ 768 otherwise, 0 for
    // an empty screen.
    static double getScale(IgnoredContext context);
    // density × 160, truncated toward zero.
    static std::int64_t getDensityDPI(IgnoredContext context);
    static double getScreenDensity(IgnoredContext context);
    // Nothing to adapt here.
    static void screenAdapt(IgnoredContext) {}
};

}  // namespace qor
