/*
 * Drives a monitor through the shared application's real state and the default notification
 * center, recording each flag it publishes. The tests cover the combined flag, the first read at
 * start, the end of the subscription, and how many registrations an observer holds. Because the
 * application and the center are process-wide, the fixture compares registration counts with a
 * baseline and puts the app back to active after each test.
 */
#include "qor/display/QORDisplayLifecycleMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/platform/app/Application.h"
#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::Application;
using platform::ApplicationState;
using platform::MainLoop;
using platform::NotificationCenter;

// Counts both notifications the observer listens to, over the whole process, so callers compare
// with a baseline and not with zero.
std::size_t registrations() {
    return NotificationCenter::defaultCenter().observerCount(std::string(Application::kDidBecomeActiveNotification)) +
           NotificationCenter::defaultCenter().observerCount(std::string(Application::kWillResignActiveNotification));
}

// The app's real state and notifications drive a monitor; every published flag is kept.
class QORDisplayLifecycleMonitorTest : public ::testing::Test {
protected:
    // The observer already exists here but is not started, and it registers only on start, so the
    // baseline excludes it.
    void SetUp() override { baseline_ = registrations(); }
    void TearDown() override {
        // The monitor shares ownership of the observer, so both handles must go before the
        // observer is destroyed and the count can fall back to the baseline.
        monitor_.reset();
        observer_.reset();
        setApp(ApplicationState::active);
        EXPECT_EQ(registrations(), baseline_) << "every registration removed";
    }

    static void setApp(ApplicationState state) {
        Application::shared().setState(state);
        // Drained so that work queued on the main loop by the state change has run before the
        // caller checks results.
        MainLoop::shared().drain();
    }

    std::size_t baseline_ = 0;
    std::vector<bool> published_;
    std::shared_ptr<QORAppVisibilityObserver> observer_ = std::make_shared<QORAppVisibilityObserver>();
    std::shared_ptr<QORDisplayLifecycleMonitor> monitor_ =
        std::make_shared<QORDisplayLifecycleMonitor>(observer_, [this](bool active) { published_.push_back(active); });
};

TEST_F(QORDisplayLifecycleMonitorTest, PublishesTheConjunctionOnEveryChangeAndRepeats) {
    using V = std::vector<bool>;
    monitor_->start();
    EXPECT_EQ(published_, V{false}) << "not attached to a window yet";
    monitor_->setAttachedToWindow(true);
    monitor_->setAttachedToWindow(true);
    EXPECT_EQ(published_, (V{false, true, true})) << "repeated values are published";
    monitor_->setHostVisible(false);
    monitor_->setHostVisible(false);
    monitor_->setHostVisible(true);
    EXPECT_EQ(published_, (V{false, true, true, false, false, true}));

    published_.clear();
    setApp(ApplicationState::inactive);
    setApp(ApplicationState::active);
    EXPECT_EQ(published_, (V{false, true}));
    // Backgrounding passes through resigning active; coming back through becoming active.
    published_.clear();
    setApp(ApplicationState::background);
    // The app is still in the background, so this call publishes false again: the middle entry of
    // the three expected below.
    monitor_->setAttachedToWindow(true);
    setApp(ApplicationState::active);
    EXPECT_EQ(published_, (V{false, false, true}));
}

TEST_F(QORDisplayLifecycleMonitorTest, StartReadsTheAppStateWithoutWaitingForANotification) {
    setApp(ApplicationState::inactive);
    // With the window attached and the host visible by default, the app state is the one input
    // that can make the flag false.
    monitor_->setAttachedToWindow(true);
    published_.clear();
    monitor_->start();
    EXPECT_EQ(published_, std::vector<bool>{false});
    EXPECT_FALSE(observer_->isAppVisible());
}

TEST_F(QORDisplayLifecycleMonitorTest, StopEndsTheAppSubscription) {
    monitor_->start();
    monitor_->setAttachedToWindow(true);
    monitor_->stop();
    published_.clear();
    setApp(ApplicationState::inactive);
    EXPECT_TRUE(published_.empty());
    EXPECT_EQ(registrations(), baseline_);
}

TEST_F(QORDisplayLifecycleMonitorTest, ObserverStartedTwiceHoldsTwoRegistrationsAndOneSubscriber) {
    std::vector<std::string> heard;
    observer_->start([&](bool visible) { heard.push_back("first " + std::to_string(visible)); });
    observer_->start([&](bool visible) { heard.push_back("second " + std::to_string(visible)); });
    // One registration per notification: the second start replaces the first pair, where adding to
    // it would give four.
    EXPECT_EQ(registrations(), baseline_ + 2);
    setApp(ApplicationState::inactive);
    EXPECT_EQ(heard, std::vector<std::string>{"second 0"});
}

TEST_F(QORDisplayLifecycleMonitorTest, ReleasedObserverRemovesItsRegistrations) {
    auto observer = std::make_shared<QORAppVisibilityObserver>();
    bool heard = false;
    observer->start([&](bool) { heard = true; });
    EXPECT_EQ(registrations(), baseline_ + 2);
    // This is the sole handle, so the reset destroys the observer without a stop() before it.
    observer.reset();
    EXPECT_EQ(registrations(), baseline_);
    setApp(ApplicationState::inactive);
    EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace qor
