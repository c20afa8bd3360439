#include "demo/FeedShowcase.h"

#include <cstdio>
#include <memory>

#include "demo/DemoOutput.h"
#include "qor/formats/native/FeedAdConfig.h"
#include "qor/formats/native/FeedStyleMatcher.h"
#include "qor/formats/native/FeedV2Config.h"
#include "qor/platform/device/Screen.h"

namespace qordemo {

void showFeedLayout(std::int64_t nativeImageCount) {
    const qor::platform::Screen screen = qor::platform::Screen::main();
    // The feed API works in pixels, as the Android layout it matches does.
    const auto widthPx = static_cast<std::int64_t>(screen.nativeWidth());
    const auto heightPx = static_cast<std::int64_t>(screen.nativeHeight());
    const auto density = static_cast<float>(screen.scale);
    say("qor-demo: the feed layout for this phone (%lld x %lld px, scale %g)\n", static_cast<long long>(widthPx),
        static_cast<long long>(heightPx), screen.scale);

    const auto config = qor::FeedAdConfig::Builder().build();
    using qor::FeedStyleMatcher;
    const auto upright = FeedStyleMatcher::matchOptimalStyle(widthPx, heightPx, false, nativeImageCount, *config);
    say("  the native ad (%lld image%s), upright: %s\n", static_cast<long long>(nativeImageCount),
        nativeImageCount == 1 ? "" : "s", upright.toString().c_str());
    const auto onItsSide = FeedStyleMatcher::matchOptimalStyle(heightPx, widthPx, true, nativeImageCount, *config);
    say("  the same on its side: %s\n", onItsSide.toString().c_str());

    const auto gridConfig = qor::FeedAdConfig::Builder().setFeedAdStyle(qor::FeedAdStyle::fourImgGrid).build();
    const auto grid = FeedStyleMatcher::matchOptimalStyle(widthPx, heightPx, false, 3, *gridConfig);
    const auto [rows, columns] = FeedStyleMatcher::calculateGridLayout(grid.getImageCount());
    const auto [itemWidth, itemHeight] =
        FeedStyleMatcher::calculateGridItemSize(grid.getContainerWidth(), grid.getContainerHeight(), rows, columns);
    say("  a four-image grid given three images: %s, %lld x %lld cells of %lld x %lld px\n",
        grid.toString().c_str(), static_cast<long long>(rows), static_cast<long long>(columns),
        static_cast<long long>(itemWidth), static_cast<long long>(itemHeight));

    const auto v2 = qor::FeedV2Config::Builder().build();
    const std::int64_t cell =
        v2->sizeSpec()->calcHeightPxForAspect(widthPx, heightPx, density, v2->aspectW(), v2->aspectH());
    const qor::FeedV2Config::SizeSpec fullWidth(qor::FeedV2Config::SizeSpec::matchParent,
                                                v2->sizeSpec()->maxHeightRatioOfScreen());
    const std::int64_t fullCell = fullWidth.calcHeightPxForAspect(widthPx, heightPx, density, v2->aspectW(), v2->aspectH());
    say("  feed cell at %g:%g: %lld px high for %g dp, %lld px across the whole screen\n", v2->aspectW(),
        v2->aspectH(), static_cast<long long>(cell), v2->sizeSpec()->containerWidthDp(),
        static_cast<long long>(fullCell));
}

}  // namespace qordemo
