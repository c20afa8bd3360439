/*
 * Checks replacement, the minimum delay and cancellation of the first-frame timer without real
 * waiting. The fixture installs a manual clock, and its advance moves that clock and then drains
 * the main loop, so due callbacks have run before the expectations are read.
 */
#include "qor/video/QORVideoFirstFrameTimeoutController.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::MainLoop;

class FirstFrameTimeoutTest : public ::testing::Test {
protected:
    // The controller goes first to cancel what is pending; the drain then runs while the clock and
    // fired_ still exist, which matters because recorded callbacks capture this.
    ~FirstFrameTimeoutTest() override {
        controller_.reset();
        MainLoop::shared().drain();
    }
    void advance(double seconds) {
        clock_->advance(seconds);
        MainLoop::shared().drain();
    }
    std::function<void()> record(std::string name) {
        return [this, name] { fired_.push_back(name); };
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::unique_ptr<QORVideoFirstFrameTimeoutController> controller_ =
        std::make_unique<QORVideoFirstFrameTimeoutController>();
    std::vector<std::string> fired_;
};

TEST_F(FirstFrameTimeoutTest, ASecondScheduleReplacesTheFirst) {
    controller_->schedule(15, record("first"));
    advance(10);
    controller_->schedule(15, record("second"));
    // The time is now 15.5, past the first deadline of 15 but short of the second, 10 + 15 = 25,
    // which the next 9.5 seconds reach exactly.
    advance(5.5);
    EXPECT_TRUE(fired_.empty());
    advance(9.5);
    EXPECT_EQ(fired_, std::vector<std::string>{"second"});
}

TEST_F(FirstFrameTimeoutTest, TimeoutsBelowTheFloorWaitOneTenthOfASecond) {
    for (double timeout : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(timeout);
        fired_.clear();
        controller_->schedule(timeout, record("fired"));
        // 0.09 s stays under the 0.1 s floor, and another 0.02 s makes 0.11 s, just past it.
        advance(0.09);
        EXPECT_TRUE(fired_.empty());
        advance(0.02);
        EXPECT_EQ(fired_.size(), 1u);
    }
}

TEST_F(FirstFrameTimeoutTest, CancelAndReleaseStopThePendingTimeout) {
    controller_->schedule(1, record("cancelled"));
    controller_->cancel();
    advance(2);
    controller_->schedule(1, record("released"));
    controller_.reset();
    advance(2);
    EXPECT_TRUE(fired_.empty());
}

}  // namespace
}  // namespace qor
