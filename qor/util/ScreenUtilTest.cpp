/*
 * Checks ScreenUtil together with DensityUtils, on which its conversions rest, using made-up
 * screens that ScopedFact puts in place. The cases cover rounding, odd scales, orientation and
 * calls from another thread.
 */
#include "qor/platform/device/FactStore.h"
#include "qor/util/ScreenUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/util/DensityUtils.h"

namespace qor {
namespace {

using platform::ScopedFact;
using platform::Screen;

TEST(ScreenUtilTest, ConversionsAtScaleThree) {
    ScopedFact<Screen> screen(Screen{390, 844, 3});
    EXPECT_EQ(DensityUtils::dp2px(nullptr, 10.5), 31);  // 31.5 truncated
    EXPECT_EQ(DensityUtils::sp2px(nullptr, 10.5), 31);
    EXPECT_EQ(ScreenUtil::dip2px(nullptr, 10.5), 32);  // 32.0 truncated
    EXPECT_EQ(ScreenUtil::dip2pxC(nullptr, 10.5), 32);
    EXPECT_EQ(ScreenUtil::px2dip(nullptr, 4), 1);  // 1.333 + 0.5 truncated
    // 5 / 3 + 0.5 is about 2.17, so 2.
    EXPECT_EQ(ScreenUtil::px2dipC(nullptr, 5), 2);
    EXPECT_DOUBLE_EQ(DensityUtils::px2dp(nullptr, 4), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(DensityUtils::px2sp(nullptr, 4), 4.0 / 3.0);
    EXPECT_EQ(ScreenUtil::getDensityDPI(nullptr), 480);
    EXPECT_EQ(ScreenUtil::getScreenDensity(nullptr), 3.0);
    EXPECT_EQ(ScreenUtil::getScreenWidth(nullptr), 390);
    EXPECT_EQ(ScreenUtil::getScreenHeight(nullptr), 844);
}

TEST(ScreenUtilTest, ScaleBelowOneCountsAsOne) {
    // NaN is included because it fails every ordered comparison, so a simple "below one" test
    // would miss it.
    for (const double scale : {0.0, 0.5, -2.0, std::nan("")}) {
        ScopedFact<Screen> screen(Screen{390, 844, scale});
        EXPECT_EQ(ScreenUtil::getScreenDensity(nullptr), 1.0) << scale;
        EXPECT_EQ(ScreenUtil::getDensityDPI(nullptr), 160) << scale;
        EXPECT_EQ(DensityUtils::dp2px(nullptr, 7.9), 7) << scale;
    }
}

// With scale 1 the rounding shows by itself: dp2px only truncates, while dip2px adds 0.5 first, so
// -1.7 becomes -1.2 and then -1. Values too large stop at INT64_MAX, and NaN gives 0.
TEST(ScreenUtilTest, NegativeValuesTruncateTowardZero) {
    ScopedFact<Screen> screen(Screen{390, 844, 1});
    EXPECT_EQ(DensityUtils::dp2px(nullptr, -1.5), -1);
    EXPECT_EQ(ScreenUtil::dip2px(nullptr, -0.7), 0);  // -0.2 truncated
    EXPECT_EQ(ScreenUtil::dip2px(nullptr, -1.7), -1);
    EXPECT_EQ(DensityUtils::dp2px(nullptr, 1e300), INT64_MAX);
    EXPECT_EQ(DensityUtils::dp2px(nullptr, std::nan("")), 0);
}

TEST(ScreenUtilTest, LayoutScaleFollowsOrientation) {
    struct Case {
        Screen screen;
        double expected;
    };
    // The square screen takes the height branch. The last case gives the same scale as the first
    // because 390.9 is cut to 390 before the division.
    for (const Case& c : {Case{{390, 844, 3}, 0.380859375}, Case{{844, 390, 3}, 0.5078125}, Case{{1024, 768, 2}, 1.0},
                          Case{{500, 500, 2}, 500.0 / 768.0}, Case{{0, 844, 3}, 0.0}, Case{{390, 0.9, 3}, 0.0},
                          Case{{390.9, 844.2, 3}, 0.380859375}}) {
        ScopedFact<Screen> screen(c.screen);
        EXPECT_EQ(ScreenUtil::getScale(nullptr), c.expected) << c.screen.width << "x" << c.screen.height;
    }
    ScreenUtil::screenAdapt(nullptr);
}

TEST(ScreenUtilTest, BackgroundCallsWaitForTheMainThread) {
    ScopedFact<Screen> screen(Screen{414, 896, 2});
    std::atomic<bool> done = false;
    std::int64_t width = 0;
    std::int64_t pixels = 0;
    std::thread worker([&] {
        EXPECT_FALSE(platform::MainLoop::isMainThread());
        width = ScreenUtil::getScreenWidth(nullptr);
        pixels = DensityUtils::dp2px(nullptr, 10);
        done = true;
    });
    // Keeps the main thread serving its loop while the worker waits on it. Joining first would
    // block both.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }));
    worker.join();
    // Read after the join, so the worker's plain writes are complete and visible.
    EXPECT_EQ(width, 414);
    EXPECT_EQ(pixels, 20);
}

}  // namespace
}  // namespace qor
