/*
 * Both conversions use the scale from screenDensity(), which is at least 1, so px2dp() never
 * divides by zero.
 */
#include "qor/util/DensityUtils.h"

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

double DensityUtils::screenDensity() {
    const double scale = platform::runOnMainSync([] { return platform::Screen::main().scale; });
    return scale >= 1.0 ? scale : 1.0;
}

std::int64_t DensityUtils::dp2px(IgnoredContext, double dp) {
    // At scale 3, 10.5 dp is 31.5 and gives 31 pixels; results outside 64 bits saturate.
    return platform::text::saturatingInt64(screenDensity() * dp);
}

double DensityUtils::px2dp(IgnoredContext, double px) { return px / screenDensity(); }

}  // namespace qor
