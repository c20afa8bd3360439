/*
 * Checks the skip rule over a table of offsets and position sequences, then checks that
 * configuring again or resetting starts the count over.
 */
#include "qor/video/QORVideoSkipOffsetController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace qor {
namespace {

TEST(QORVideoSkipOffsetControllerTest, CanSkipAndRemainingSecondsFollowTheFurthestPosition) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<std::int64_t> offset;
        std::vector<double> positions;
        bool canSkip;
        std::int64_t remaining;
        double elapsed;
    };
    // Positions are fed in order. With offset 5, the seek back from 3.0 to 2.0 keeps 3.0 and
    // leaves 2 seconds; after 1.0, the NaN, the infinities and -1.0 change nothing and 4 seconds
    // are left.
    const std::vector<Case> cases{
        {5, {4.2}, false, 1, 4.2},
        {5, {5.0}, true, 0, 5.0},
        {std::nullopt, {}, true, 0, 0},
        {-3, {}, true, 0, 0},
        {0, {0}, true, 0, 0},
        {5, {3.0, 2.0}, false, 2, 3.0},
        {5, {1.0, nan, inf, -inf, -1.0}, false, 4, 1.0},
        {5, {9.0}, true, 0, 9.0},
        // Too large for a double to count seconds exactly: the offset is the answer.
        {std::numeric_limits<std::int64_t>::max(), {}, false, std::numeric_limits<std::int64_t>::max(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset ? std::to_string(*c.offset) : "none");
        QORVideoSkipOffsetController controller;
        controller.configure(c.offset);
        for (double p : c.positions) controller.recordElapsed(p);
        EXPECT_EQ(controller.canSkip(), c.canSkip);
        EXPECT_EQ(controller.remainingSeconds(), c.remaining);
        EXPECT_DOUBLE_EQ(controller.elapsedSeconds, c.elapsed);
    }
}

TEST(QORVideoSkipOffsetControllerTest, ConfigureAndResetStartOver) {
    QORVideoSkipOffsetController controller;
    controller.configure(5);
    controller.recordElapsed(6);
    // Setting the same offset again still drops the position: 6 would have allowed the skip, but
    // now the full 5 seconds remain.
    controller.configure(5);
    EXPECT_FALSE(controller.canSkip());
    EXPECT_EQ(controller.remainingSeconds(), 5);
    controller.reset();
    // The comparison covers the offset and the position. Without an offset the skip is allowed at
    // once.
    EXPECT_EQ(controller, QORVideoSkipOffsetController{});
    EXPECT_TRUE(controller.canSkip());
}

}  // namespace
}  // namespace qor
