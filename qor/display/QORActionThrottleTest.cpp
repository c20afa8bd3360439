/*
 * Checks the click throttle with a table of click sequences and a test with two sessions. Times
 * are passed in as offsets from a fixed start, so nothing waits and no result depends on the real
 * clock.
 */
#include "qor/display/QORActionThrottle.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <vector>

namespace qor {
namespace {

using platform::Date;

const Date kStart = Date::fromSecondsSince1970(1'700'000'000.0);

struct Click {
    double at;  // seconds after kStart
    std::optional<double> intervalOverride;
    bool allowed;
};

struct ThrottleCase {
    const char* name;
    double clickInterval;
    std::vector<Click> clicks;
};

// Failures name the case.
void PrintTo(const ThrottleCase& c, std::ostream* os) { *os << c.name; }

class QORActionThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

// All clicks of a case go to one throttle and one session, so each expectation depends on the
// clicks before it.
TEST_P(QORActionThrottleTest, AllowsClicksOnlyAfterTheInterval) {
    QORActionThrottle throttle(GetParam().clickInterval);
    for (std::size_t i = 0; i < GetParam().clicks.size(); ++i) {
        const Click& click = GetParam().clicks[i];
        EXPECT_EQ(throttle.shouldAllowClick("S", kStart.addingTimeInterval(click.at), click.intervalOverride),
                  click.allowed)
            << "click " << i << " at " << click.at;
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, QORActionThrottleTest,
    ::testing::Values(
        // A refused click does not move the stored time: the third counts from the first.
        ThrottleCase{"refusedClickDoesNotExtend", 0.5, {{0, {}, true}, {0.3, {}, false}, {0.6, {}, true}}},
        ThrottleCase{"intervalBoundaryIsAllowed", 0.5, {{0, {}, true}, {0.5, {}, true}}},
        // The override wins for its own call only.
        ThrottleCase{"overrideForOneCall", 0.5, {{0, {}, true}, {0.3, 0.2, true}, {0.6, {}, false}, {0.9, {}, true}}},
        ThrottleCase{"negativeOverrideIsZero", 5, {{0, -1.0, true}, {0, -1.0, true}, {-0.1, -1.0, false}}},
        ThrottleCase{"nanOverrideIsZero", 5, {{0, kNaN, true}, {0.1, kNaN, true}, {0.05, kNaN, false}}},
        ThrottleCase{"clockSetBackIsRefused", 0, {{10, {}, true}, {9, {}, false}, {10, {}, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QORActionThrottleSessionsTest, SessionsAreThrottledApartAndResetForgets) {
    QORActionThrottle throttle(1.0);
    EXPECT_TRUE(throttle.shouldAllowClick("A", kStart));
    EXPECT_TRUE(throttle.shouldAllowClick("B", kStart)) << "another session has its own interval";
    EXPECT_FALSE(throttle.shouldAllowClick("A", kStart.addingTimeInterval(0.5)));
    throttle.reset();
    // The same session and time were refused just above, so only the reset can explain the change.
    EXPECT_TRUE(throttle.shouldAllowClick("A", kStart.addingTimeInterval(0.5)));
}

}  // namespace
}  // namespace qor
