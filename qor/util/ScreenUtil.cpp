/*
 * Reports the main screen's size, scale and density and converts between points and pixels. Sizes
 * are read by a synchronous hop to the main thread, while density comes from DensityUtils;
 * whole-number results go through saturatingInt64.
 */
#include "qor/util/ScreenUtil.h"

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/NumberText.h"
#include "qor/util/DensityUtils.h"

namespace qor {
namespace {

using platform::text::saturatingInt64;

platform::Screen mainScreen() {
    return platform::runOnMainSync([] { return platform::Screen::main(); });
}

}  // namespace

std::int64_t ScreenUtil::dip2px(IgnoredContext, double dip) {
    // At density 3, 10.5 points give 31.5 + 0.5 = 32. A negative -0.7 at density 1 gives -0.2,
    // hence 0.
    return saturatingInt64(DensityUtils::screenDensity() * dip + 0.5);
}

std::int64_t ScreenUtil::px2dip(IgnoredContext, double px) {
    return saturatingInt64(px / DensityUtils::screenDensity() + 0.5);
}

std::int64_t ScreenUtil::getScreenWidth(IgnoredContext) { return saturatingInt64(mainScreen().width); }

std::int64_t ScreenUtil::getScreenHeight(IgnoredContext) { return saturatingInt64(mainScreen().height); }

double ScreenUtil::getScale(IgnoredContext context) {
    const std::int64_t width = getScreenWidth(context);
    const std::int64_t height = getScreenHeight(context);
    // Tests the truncated sizes, so a height of 0.9 counts as empty.
    if (width <= 0 || height <= 0) return 0.0;
    // 390 by 844 gives 390 / 1024; a square screen uses its height.
    if (height > width) return static_cast<double>(width) / 1024.0;
    return static_cast<double>(height) / 768.0;
}

std::int64_t ScreenUtil::getDensityDPI(IgnoredContext) {
    return saturatingInt64(DensityUtils::screenDensity() * 160.0);
}

double ScreenUtil::getScreenDensity(IgnoredContext) { return DensityUtils::screenDensity(); }

}  // namespace qor
