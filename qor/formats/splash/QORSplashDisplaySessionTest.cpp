// The display session's once-flags, the show timeout on the manual clock and the lifecycle controller.
#include "qor/formats/splash/QORSplashDisplaySession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using Reason = QORSplashFinishReason;

// The refused mark must leave no trace: in "finish then skip" the skip returns false, the reason
// stays autoClosed and skipped() stays false.
TEST(QORSplashDisplaySessionTest, TheFirstFinishWins) {
    // Each row: the marks in order (a reason, or none for a skip), what each returns, and the reason that stands.
    struct Step {
        std::optional<Reason> finish;  // none: markSkipped()
        bool want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Reason stands;
        bool skipped;
    };
    const std::vector<Case> cases = {
        {"timeout then dismissed", {{Reason::timeout, true}, {Reason::dismissed, false}}, Reason::timeout, false},
        {"finish then skip", {{Reason::autoClosed, true}, {std::nullopt, false}}, Reason::autoClosed, false},
        {"skip then skip", {{std::nullopt, true}, {std::nullopt, false}}, Reason::skipped, true},
        {"skip then auto close", {{std::nullopt, true}, {Reason::autoClosed, false}}, Reason::skipped, true},
        {"failed then timeout", {{Reason::failed, true}, {Reason::timeout, false}}, Reason::failed, false},
    };
    for (const Case& c : cases) {
        QORSplashDisplaySession session("s", "b");
        EXPECT_FALSE(session.isFinished()) << c.name;
        for (const Step& step : c.steps) {
            const bool got = step.finish ? session.markFinishedIfNeeded(*step.finish) : session.markSkipped();
            EXPECT_EQ(got, step.want) << c.name;
        }
        EXPECT_TRUE(session.isFinished()) << c.name;
        EXPECT_EQ(session.finishedReason(), c.stands) << c.name;
        EXPECT_EQ(session.skipped(), c.skipped) << c.name;
    }
}

TEST(QORSplashDisplaySessionTest, ClicksStopAtTheFinishExposureDoesNot) {
    QORSplashDisplaySession session("s", "b");
    EXPECT_TRUE(session.markClicked());
    EXPECT_FALSE(session.markClicked());
    EXPECT_TRUE(session.markFinishedIfNeeded(Reason::timeout));
    EXPECT_TRUE(session.markExposed()) << "exposure ignores the finish";
    EXPECT_FALSE(session.markExposed());

    // A second session that never saw a click: here the finish alone refuses it, while above the
    // clicked flag was already set.
    QORSplashDisplaySession finished("s2", "b");
    ASSERT_TRUE(finished.markFinishedIfNeeded(Reason::autoClosed));
    EXPECT_FALSE(finished.markClicked());
    EXPECT_FALSE(finished.clicked());
    EXPECT_EQ(finished.sessionId(), "s2");
    EXPECT_EQ(finished.bidId(), "b");
}

// Four threads skip and four finish. Both kinds test and set the reason under one lock, so exactly
// one of the eight calls returns true, whichever kind it is.
TEST(QORSplashDisplaySessionTest, ConcurrentMarksHaveOneWinner) {
    QORSplashDisplaySession session("s", "b");
    std::atomic<int> skips{0};
    std::atomic<int> finishes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (i % 2 == 0) {
                skips += session.markSkipped() ? 1 : 0;
            } else {
                finishes += session.markFinishedIfNeeded(Reason::timeout) ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(skips + finishes, 1);
}

// Callbacks arrive on the global queue, so the helpers move the manual clock and then wait for the
// result instead of reading it at once.
class QORSplashTimeoutControllerTest : public ::testing::Test {
protected:
    testkit::ManualClockAt clock;
    // Each callback holds its own reference to the counters, so one that fires late cannot touch a
    // destroyed fixture.
    std::shared_ptr<std::atomic<int>> fired = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> last = std::make_shared<std::atomic<int>>(0);

    std::function<void()> callback(int id) {
        return [fired = fired, last = last, id] {
            ++*fired;
            *last = id;
        };
    }
    // The first argument is a step forward from the current time, not a target; want is the
    // running total of fired, so a test with one earlier firing would pass 2.
    void advanceTo(std::int64_t millis, int want) {
        clock.advanceMillis(millis);
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return fired->load() >= want; }, 10));
        EXPECT_EQ(fired->load(), want);
    }
    void advanceQuietly(std::int64_t millis) {
        clock.advanceMillis(millis);
        // The condition never holds, so the full 0.2 passes and a callback that should have stayed
        // silent gets time to show up.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    }
};

TEST_F(QORSplashTimeoutControllerTest, ShortDelaysWaitATenthOfASecond) {
    for (double delay : {0.0, -2.0, std::nan("")}) {
        // The counter is shared by the three rounds, so each starts again from zero.
        fired->store(0);
        QORSplashTimeoutController controller;
        controller.start(delay, callback(1));
        // 99 ms is one short of the 0.1 s floor; the next 1 ms reaches 100 and must fire.
        advanceQuietly(99);
        EXPECT_EQ(fired->load(), 0) << delay;
        advanceTo(1, 1);
        EXPECT_TRUE(controller.isFinished());
    }
}

TEST_F(QORSplashTimeoutControllerTest, CancelSilencesAndAStartAgainArmsAfresh) {
    QORSplashTimeoutController controller;
    controller.start(1.0, callback(1));
    advanceQuietly(500);
    controller.cancel();
    // By now 1500 ms have passed, well beyond the cancelled delay of 1000.
    advanceQuietly(1000);
    EXPECT_EQ(fired->load(), 0);
    controller.start(1.0, callback(2));
    advanceTo(1000, 1);
    EXPECT_EQ(last->load(), 2);
    advanceQuietly(2000);
    EXPECT_EQ(fired->load(), 1) << "one shot";
}

TEST_F(QORSplashTimeoutControllerTest, OfTwoStartsOnlyTheSecondCanFire) {
    QORSplashTimeoutController controller;
    controller.start(1.0, callback(1));
    controller.start(2.0, callback(2));
    // The first start was due at 1000 ms and the second at 2000, so 1500 lies between them and the
    // last 500 bring the second due.
    advanceQuietly(1500);
    EXPECT_EQ(fired->load(), 0) << "the first start was replaced";
    advanceTo(500, 1);
    EXPECT_EQ(last->load(), 2);
}

TEST_F(QORSplashTimeoutControllerTest, GoingAwayCancels) {
    {
        // The inner scope destroys the controller while its timeout is pending, which is what
        // cancels it.
        QORSplashTimeoutController controller;
        controller.start(1.0, callback(1));
    }
    advanceQuietly(2000);
    EXPECT_EQ(fired->load(), 0);
}

// Stands in for the app's visibility: a test takes the registered callback from onChange and calls
// it by hand, since setting visible alone notifies nobody.
class FakeAppVisibility final : public QORAppVisibilityObserving {
public:
    bool visible = true;
    std::function<void(bool)> onChange;
    int stops = 0;
    bool isAppVisible() const override { return visible; }
    void start(std::function<void(bool)> change) override { onChange = std::move(change); }
    void stop() override {
        ++stops;
        onChange = nullptr;
    }
};

TEST(QORSplashLifecycleControllerTest, StartPublishesThreeTimesAndLaterChangesOnce) {
    auto app = std::make_shared<FakeAppVisibility>();
    std::vector<bool> heard;
    QORSplashLifecycleController controller(app, [&](bool active) { heard.push_back(active); });
    controller.start(false, true);
    EXPECT_EQ(heard, (std::vector<bool>{false, false, false})) << "not in a window yet";
    controller.setAttachedToWindow(true);
    EXPECT_EQ(heard.back(), true);
    // Calling an empty std::function would throw, so the test stops here if start() registered
    // nothing.
    ASSERT_TRUE(app->onChange);
    app->visible = false;
    app->onChange(false);
    EXPECT_EQ(heard.back(), false);
    const std::size_t count = heard.size();
    controller.stop();
    EXPECT_EQ(app->stops, 1);
    EXPECT_EQ(heard.size(), count) << "stop publishes nothing";
    EXPECT_EQ(controller.monitor()->isActive(), false);

    std::vector<bool> second;
    auto activeApp = std::make_shared<FakeAppVisibility>();
    QORSplashLifecycleController attached(activeApp, [&](bool active) { second.push_back(active); });
    attached.start(true, true);
    // With the window attached from the outset, the first of the three values is still false and
    // the next two are true.
    EXPECT_EQ(second, (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace qor
