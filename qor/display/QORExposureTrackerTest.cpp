#include "qor/display/QORExposureTracker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/SettleClockJobs.h"

namespace qor {
namespace {

using platform::Date;
using platform::MainLoop;

// A tracker sampling on its real main-queue timer, on the manual clock, with a sample the test sets.
class ExposureFixture : public ::testing::Test {
protected:
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    QORVisibilitySnapshot sample_{true, 1};
    int samplesTaken_ = 0;
    int fired_ = 0;

    std::shared_ptr<QORExposureTracker> makeTracker(double minimumDuration, double interval = 1.0) {
        const QORExposureConfig config{.visibleRatioThreshold = 0.5,
                                       .minimumVisibleDuration = minimumDuration,
                                       .checkInterval = interval,
                                       .minimumAlpha = 0.01,
                                       .autoStart = true};
        return std::make_shared<QORExposureTracker>(
            config, std::make_shared<QORExposureObserver>(),
            [this] {
                ++samplesTaken_;
                return sample_;
            },
            [this] { ++fired_; });
    }

    // Lets one interval of the clock pass and runs the ticks it queued.
    void tick(double seconds = 1.0) {
        clock_->advance(seconds);
        testkit::settleClockJobs();
    }

    void TearDown() override { MainLoop::shared().drain(); }
};

struct ExposureScript {
    const char* name;
    double minimumDuration;
    // Steps separated by blanks, each an action and the number of exposures fired after it:
    //   S start, s stop, p pause, r resume, R reset; ticks of one second sampling
    //   V visible (ratio 1), E ratio equal to the threshold, B below the threshold, N not eligible.
    const char* steps;
};

// Failures name the case.
void PrintTo(const ExposureScript& c, std::ostream* os) { *os << c.name; }

class QORExposureTrackerScriptTest : public ExposureFixture, public ::testing::WithParamInterface<ExposureScript> {};

TEST_P(QORExposureTrackerScriptTest, Runs) {
    auto tracker = makeTracker(GetParam().minimumDuration);
    std::istringstream steps(GetParam().steps);
    std::string step;
    int index = 0;
    while (steps >> step) {
        switch (step[0]) {
            case 'S': tracker->start(); break;
            case 's': tracker->stop(); break;
            case 'p': tracker->pause(); break;
            case 'r': tracker->resume(); break;
            case 'R': tracker->reset(); break;
            case 'V':
                sample_ = {true, 1};
                tick();
                break;
            case 'E':
                sample_ = {true, 0.5};
                tick();
                break;
            case 'B':
                sample_ = {true, 0.49};
                tick();
                break;
            case 'N':
                sample_ = {false, 1};
                tick();
                break;
            default: FAIL() << "unknown step " << step;
        }
        ASSERT_EQ(fired_, std::stoi(step.substr(1))) << "after step " << index << " (" << step << ")";
        ++index;
    }
    EXPECT_EQ(tracker->didTriggerExposure(), fired_ > 0 && step[0] != 'R');
}

INSTANTIATE_TEST_SUITE_P(Scripts, QORExposureTrackerScriptTest,
                         ::testing::Values(
                             // The first visible sample only starts the clock: one second later the second one fires.
                             ExposureScript{"firesOnTheSecondVisibleSample", 1.0, "S0 V0 V1"},
                             ExposureScript{"zeroDurationFiresOnTheFirstSample", 0.0, "S0 V1"},
                             ExposureScript{"ratioEqualToTheThresholdCounts", 1.0, "S0 E0 E1"},
                             // One sample below the threshold in the middle restarts the count from zero.
                             ExposureScript{"belowThresholdRestarts", 1.5, "S0 V0 V0 B0 V0 V0 V1"},
                             ExposureScript{"notEligibleRestarts", 1.5, "S0 V0 V0 N0 V0 V0 V1"},
                             // Pausing loses the time gathered; samples while paused are ignored.
                             ExposureScript{"pauseLosesTheTimeGathered", 1.5, "S0 V0 V0 p0 V0 r0 V0 V0 V1"},
                             ExposureScript{"firesOnce", 0.0, "S0 V1 V1 V1"},
                             // Stop keeps the fired flag: starting again fires nothing until a reset.
                             ExposureScript{"stopKeepsTheFiredFlag", 0.0, "S0 V1 s1 S1 V1 V1 R1 V2"},
                             // Stop drops the time gathered; nothing is sampled while stopped.
                             ExposureScript{"stopDropsTheTimeGathered", 1.5, "S0 V0 V0 s0 V0 S0 V0 V0 V1"},
                             ExposureScript{"nothingBeforeStart", 0.0, "V0 V0 S0 V1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExposureFixture, StartingTwiceMakesOneTimerAndStopSilencesIt) {
    auto tracker = makeTracker(100);
    tracker->start();
    tracker->start();
    tick();
    tick();
    EXPECT_EQ(samplesTaken_, 2) << "one sample per interval";
    tracker->stop();
    tick();
    EXPECT_EQ(samplesTaken_, 2);
    EXPECT_FALSE(tracker->isRunning());
}

TEST_F(ExposureFixture, TimerTicksOneIntervalAfterStartOnTheConfiguredCadence) {
    auto tracker = makeTracker(100, 0.25);
    tracker->start();
    tick(0.2);
    EXPECT_EQ(samplesTaken_, 0);
    tick(0.05);
    EXPECT_EQ(samplesTaken_, 1);
    tick(0.5);
    EXPECT_EQ(samplesTaken_, 3);
}

TEST_F(ExposureFixture, EvaluateCountsTheTimeBetweenSamplesAndNeverLessThanNothing) {
    auto tracker = makeTracker(1.0);
    const Date t0 = clock_->now();
    tracker->evaluate(t0);
    EXPECT_EQ(samplesTaken_, 0) << "not started";
    tracker->start();
    tracker->evaluate(t0);
    tracker->evaluate(t0.addingTimeInterval(-30));  // the wall clock was set back
    EXPECT_EQ(tracker->accumulatedVisibleDuration(), 0);
    tracker->evaluate(t0.addingTimeInterval(-29.5));
    EXPECT_EQ(tracker->accumulatedVisibleDuration(), 0.5);
    EXPECT_EQ(fired_, 0);
    tracker->evaluate(t0.addingTimeInterval(-29.0));
    EXPECT_EQ(fired_, 1);
}

TEST_F(ExposureFixture, AReleasedTrackerStopsItsTimerAndAQueuedTickFindsNothing) {
    auto tracker = makeTracker(0.0);
    tracker->start();
    clock_->advance(1.0);  // the tick is queued on main, not run yet
    const std::weak_ptr<QORExposureTracker> weak = tracker;
    tracker.reset();
    EXPECT_TRUE(weak.expired());
    MainLoop::shared().drain();
    tick();
    EXPECT_EQ(samplesTaken_, 0);
    EXPECT_EQ(fired_, 0);
    EXPECT_EQ(clock_->pendingCount(), 0u) << "no timer left armed";
}

}  // namespace
}  // namespace qor
