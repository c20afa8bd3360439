// The once-facts of a display, the lifecycle flag, the process-wide set of bids on screen and the show timeout.
#include "qor/formats/interstitial/QORInterstitialDisplaySession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::MainLoop;

// Finishes first and then tries the marks, to show which of them depend on the finish: the click
// is refused, while show, exposure and close still pass once.
TEST(QORInterstitialDisplaySessionTest, TheFirstFinishReasonStaysAndClicksAfterItAreRefused) {
    QORInterstitialDisplaySession session("5a1f0c2e-0000-4000-8000-000000000001", "bid-1");
    EXPECT_EQ(session.sessionId(), "5a1f0c2e-0000-4000-8000-000000000001");
    EXPECT_EQ(session.bidId(), "bid-1");
    EXPECT_FALSE(session.finishReason());
    EXPECT_TRUE(session.markFinished(QORInterstitialFinishReason::closedByUser));
    EXPECT_FALSE(session.markFinished(QORInterstitialFinishReason::autoClosed));
    EXPECT_EQ(session.finishReason(), QORInterstitialFinishReason::closedByUser);
    EXPECT_FALSE(session.markClicked()) << "a click after the finish";
    EXPECT_FALSE(session.clicked());
    EXPECT_TRUE(session.markShown()) << "show and exposure do not depend on the finish";
    EXPECT_FALSE(session.markShown());
    EXPECT_TRUE(session.markExposed());
    EXPECT_FALSE(session.markExposed());
    EXPECT_TRUE(session.markCloseReported());
    EXPECT_FALSE(session.markCloseReported());
    EXPECT_TRUE(session.shown() && session.exposed() && session.closeReported());
}

// The reverse order: a click taken before the finish counts once, and finishing afterwards does
// not clear it.
TEST(QORInterstitialDisplaySessionTest, OneClickThenTheFinish) {
    QORInterstitialDisplaySession session("s", "b");
    EXPECT_TRUE(session.markClicked());
    EXPECT_FALSE(session.markClicked());
    EXPECT_TRUE(session.markFinished(QORInterstitialFinishReason::dismissed));
    EXPECT_TRUE(session.clicked());
}

// The set is process-wide and outlives this test, so the ids carry a test prefix and both bids are
// released at the end.
TEST(QORInterstitialDisplaySessionTest, ABidIsOnScreenOnceAtATime) {
    auto& presentation = QORInterstitialPresentationController::shared();
    EXPECT_TRUE(presentation.beginPresenting("session-test-a"));
    EXPECT_FALSE(presentation.beginPresenting("session-test-a"));
    EXPECT_TRUE(presentation.beginPresenting("session-test-b")) << "other bids are independent";
    EXPECT_TRUE(presentation.isPresenting("session-test-a"));
    presentation.endPresenting("session-test-a");
    // Ending a bid that was never begun changes nothing, since erasing a missing key has no
    // effect.
    presentation.endPresenting("session-test-never");
    EXPECT_FALSE(presentation.isPresenting("session-test-a"));
    // The earlier end freed the id, so the same bid can go on screen again.
    EXPECT_TRUE(presentation.beginPresenting("session-test-a"));
    presentation.endPresenting("session-test-a");
    presentation.endPresenting("session-test-b");
}

// Stands in for the app's visibility: it keeps the handler given to start, so a test can send a
// change by calling it, and stop clears it, which shows that observing has ended.
class InterstitialFakeAppVisibility final : public QORAppVisibilityObserving {
public:
    bool visible = true;
    bool isAppVisible() const override { return visible; }
    void start(std::function<void(bool)> onChange) override { handler = std::move(onChange); }
    void stop() override { handler = nullptr; }
    std::function<void(bool)> handler;
};

TEST(QORInterstitialDisplaySessionTest, TheLifecycleStartPublishesThreeTimesAndStopEndsObserving) {
    auto app = std::make_shared<InterstitialFakeAppVisibility>();
    std::vector<bool> published;
    QORInterstitialLifecycleController controller(app, [&](bool active) { published.push_back(active); });
    controller.start(true, true);
    // One start publishes a false first and then true twice; equal values in a row are not merged.
    EXPECT_EQ(published, (std::vector<bool>{false, true, true}));
    controller.setHostVisible(false);
    controller.setHostVisible(false);
    controller.setHostVisible(true);
    // Three setHostVisible calls add three entries, the repeated hide included, so the list grows
    // from three to six.
    EXPECT_EQ(published, (std::vector<bool>{false, true, true, false, false, true}));
    ASSERT_TRUE(app->handler);
    // The host is still visible here, so the false that follows comes from the app's side alone.
    app->handler(false);
    EXPECT_EQ(published.back(), false);
    controller.stop();
    EXPECT_FALSE(app->handler);
}

// Runs the timeout on a clock moved by hand, so no test waits in real time; `fired` collects which
// callback ran and at which millisecond.
class InterstitialTimeoutTest : public ::testing::Test {
protected:
    ~InterstitialTimeoutTest() override {
        // Releasing the controller cancels its job, and the drain follows while the clock and
        // `fired` still exist: recorded callbacks hold `this`, and the members are destroyed after
        // this body.
        controller.reset();
        MainLoop::shared().drain();
    }
    void advance(std::int64_t millis) {
        // One millisecond is 1,000,000 ns, so advance(99) moves the clock by 99,000,000 ns; the
        // drain then runs what has come due.
        clock->advanceNanos(millis * 1'000'000);
        MainLoop::shared().drain();
    }
    std::function<void()> record(std::string name) {
        // The name is copied but the clock is read when the callback runs, so the entry shows the
        // moment of firing, not of scheduling.
        return [this, name] { fired.push_back(name + "@" + std::to_string(clock->uptimeNanos() / 1'000'000)); };
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Declared after `clock`, from which it is built, and therefore destroyed before it.
    platform::ScopedClock scoped{clock};
    std::unique_ptr<QORInterstitialTimeoutController> controller = std::make_unique<QORInterstitialTimeoutController>();
    std::vector<std::string> fired;
};

TEST_F(InterstitialTimeoutTest, ATimeoutOfZeroWaitsATenthOfASecond) {
    const auto start = clock->uptimeNanos() / 1'000'000;
    controller->start(0, record("zero"));
    // 99 ms is one short of the 0.1 s floor; the next millisecond reaches it.
    advance(99);
    EXPECT_TRUE(fired.empty());
    advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"zero@" + std::to_string(start + 100)}));
}

TEST_F(InterstitialTimeoutTest, ASecondStartReplacesTheFirst) {
    const auto start = clock->uptimeNanos() / 1'000'000;
    controller->start(5, record("five"));
    controller->start(1, record("one"));
    advance(999);
    EXPECT_TRUE(fired.empty());
    advance(1);
    // The clock is now 6000 ms past the start, beyond the first job's 5 s, so that job would show
    // up in `fired` had it not been replaced.
    advance(5000);
    EXPECT_EQ(fired, (std::vector<std::string>{"one@" + std::to_string(start + 1000)}));
}

TEST_F(InterstitialTimeoutTest, CancelAndReleaseKeepTheCallbackFromRunning) {
    // Nothing is pending yet, and cancel has to accept that.
    controller->cancel();
    controller->start(2, record("cancelled"));
    EXPECT_TRUE(controller->isScheduled());
    advance(1000);
    controller->cancel();
    EXPECT_FALSE(controller->isScheduled());
    // NaN counts as 0.1 s, so this job would be due at 1100 ms and the cancelled one at 2000 ms;
    // the last advance reaches 6000 ms, past both.
    controller->start(std::nan(""), record("released"));
    controller.reset();
    advance(5000);
    EXPECT_TRUE(fired.empty());
}

}  // namespace
}  // namespace qor
