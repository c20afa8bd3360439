/*
 * Runs the close handshake against a hand-driven clock and the process-wide main loop, both worked
 * from the test itself. Requests only post tasks, so nothing reaches the listener until a test
 * drains the loop, and the delayed confirmation needs the clock moved as well. The recording
 * listener notes what it heard, when and on which thread, and the tests compare those notes with
 * the manager's flags.
 */
#include "qor/compat/AdCloseManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::MainLoop;
using Reason = AdCloseManager::CloseReason;

struct AdCloseHeard {
    std::string what;
    std::int64_t atMs;
    bool onMain;
};

// Writes each callback down with the clock's time in ms and whether it came on the main thread.
// Setting showing to false makes the first step of the handshake give up.
class AdCloseRecordingListener : public AdCloseListener {
public:
    explicit AdCloseRecordingListener(platform::ManualClock& clock) : clock_(clock) {}
    void onAdClose(Reason reason) override { note(std::string("close:") + std::string(toString(reason))); }
    void onAdCloseConfirmed() override { note("confirmed"); }
    bool isAdShowing() override { return showing; }

    bool showing = true;
    std::vector<AdCloseHeard> heard;

private:
    void note(std::string what) {
        heard.push_back({std::move(what), clock_.uptimeNanos() / 1'000'000, MainLoop::isMainThread()});
    }
    // Held by reference, so the clock has to outlive the listener.
    platform::ManualClock& clock_;
};

class AdCloseManagerTest : public ::testing::Test {
protected:
    // The main loop is shared between tests, so tasks already due are run while the fixture's
    // members still exist.
    void TearDown() override { MainLoop::shared().drain(); }

    // Work already posted runs at the current time, before the clock moves on.
    void advanceMs(std::int64_t ms) {
        // The confirmation's 200 ms count from the moment the first step runs. Without this drain
        // that step would run after the clock had moved, and the confirmation would come too late.
        MainLoop::shared().drain();
        clock_->advanceNanos(ms * 1'000'000);
        MainLoop::shared().drain();
    }
    std::int64_t nowMs() const { return clock_->uptimeNanos() / 1'000'000; }
    std::shared_ptr<AdCloseRecordingListener> makeListener() {
        return std::make_shared<AdCloseRecordingListener>(*clock_);
    }

    // Declaration order matters: scoped_ and listener_ are built from clock_, and members are
    // destroyed in reverse, so the fixture's own listener goes before the clock.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<AdCloseManager> manager_ = AdCloseManager::create();
    std::shared_ptr<AdCloseRecordingListener> listener_ = makeListener();
};

TEST_F(AdCloseManagerTest, HandshakeClosesAfterConfirmationTwoHundredMsLater) {
    // Registered with blanks around the id and asked for without them: both forms trim to the same
    // key.
    manager_->registerAdClose(" ad\n", listener_);
    const std::int64_t start = nowMs();
    EXPECT_TRUE(manager_->requestCloseAd("ad", Reason::userManual, listener_));
    EXPECT_TRUE(manager_->isAdClosing("ad"));
    EXPECT_FALSE(manager_->requestCloseAd("ad", Reason::userManual, listener_));
    EXPECT_EQ(manager_->getLastCloseReason("ad"), Reason::userManual);

    MainLoop::shared().drain();
    ASSERT_EQ(listener_->heard.size(), 1u);
    EXPECT_EQ(listener_->heard[0].what, "close:userManual");
    // 199 ms is one short of the confirmation delay, so the ad is still closing; the next 1 ms
    // brings the total to 200.
    advanceMs(199);
    EXPECT_EQ(listener_->heard.size(), 1u);
    EXPECT_TRUE(manager_->isAdClosing("ad"));
    EXPECT_FALSE(manager_->isAdClosed("ad"));
    advanceMs(1);
    ASSERT_EQ(listener_->heard.size(), 2u);
    EXPECT_EQ(listener_->heard[1].what, "confirmed");
    EXPECT_EQ(listener_->heard[1].atMs, start + 200);
    for (const auto& h : listener_->heard) EXPECT_TRUE(h.onMain);
    EXPECT_TRUE(manager_->isAdClosed("ad"));
    EXPECT_FALSE(manager_->isAdClosing("ad"));

    // Well past the one-second spacing, so the refusal that follows comes from the ad being
    // closed.
    advanceMs(5000);
    EXPECT_FALSE(manager_->requestCloseAd("ad", Reason::userManual, listener_));
}

TEST_F(AdCloseManagerTest, RequestsNeedARegisteredAdAndAListener) {
    EXPECT_FALSE(manager_->requestCloseAd("unknown", Reason::userManual, listener_));
    // Registering without a listener stores nothing, which is why the request below fails although
    // it brings a listener.
    manager_->registerAdClose("no-listener", nullptr);
    EXPECT_FALSE(manager_->requestCloseAd("no-listener", Reason::userManual, listener_));
    manager_->registerAdClose("ad", listener_);
    // The ad is registered at this point, so the missing listener alone causes the refusal.
    EXPECT_FALSE(manager_->requestCloseAd("ad", Reason::userManual, nullptr));
    EXPECT_FALSE(manager_->requestCloseAd("  ", Reason::userManual, listener_));
    manager_->unregisterAdClose("ad");
    EXPECT_FALSE(manager_->requestCloseAd("ad", Reason::userManual, listener_));
    MainLoop::shared().drain();
    EXPECT_TRUE(listener_->heard.empty());
}

struct AdCloseClickedCase {
    Reason reason;
    bool accepted;
};

TEST_F(AdCloseManagerTest, CountdownDoesNotCloseAnAdTheUserClickedInto) {
    const AdCloseClickedCase cases[] = {
        {Reason::countdownFinished, false}, {Reason::userManual, true}, {Reason::appBackground, true},
        {Reason::clickJump, true},          {Reason::systemAuto, true}, {Reason::error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.reason));
        // A separate id per reason gives each case its own state; otherwise the closing flag and
        // the spacing of one case would refuse the next.
        const std::string id = std::string("clicked-") + std::string(toString(c.reason));
        manager_->registerAdClose(id, listener_);
        EXPECT_FALSE(manager_->hasUserClicked(id));
        manager_->markUserClicked(id);
        EXPECT_TRUE(manager_->hasUserClicked(id));
        EXPECT_EQ(manager_->requestCloseAd(id, c.reason, listener_), c.accepted);
        // Nothing has been drained yet, so an accepted request still shows as closing.
        EXPECT_EQ(manager_->isAdClosing(id), c.accepted);
    }
    // Registering anew clears the flag.
    manager_->registerAdClose("clicked-countdownFinished", listener_);
    EXPECT_TRUE(manager_->requestCloseAd("clicked-countdownFinished", Reason::countdownFinished, listener_));
}

TEST_F(AdCloseManagerTest, AbortedRequestStillSpacesTheNextByOneSecond) {
    manager_->registerAdClose("hidden", listener_);
    listener_->showing = false;
    // Accepted although the ad is hidden, because the listener is first asked about that in the
    // posted step.
    EXPECT_TRUE(manager_->requestCloseAd("hidden", Reason::userManual, listener_));
    MainLoop::shared().drain();
    EXPECT_TRUE(listener_->heard.empty());
    EXPECT_FALSE(manager_->isAdClosing("hidden"));

    listener_->showing = true;
    // The request was made at 0 ms of this test's time: at 999 it is still too early, at 1000 the
    // next one is accepted.
    advanceMs(999);
    EXPECT_FALSE(manager_->requestCloseAd("hidden", Reason::userManual, listener_));
    advanceMs(1);
    EXPECT_TRUE(manager_->requestCloseAd("hidden", Reason::userManual, listener_));
    // The leading drain runs the first step now, so the confirmation falls due exactly at the end
    // of these 200 ms.
    advanceMs(200);
    EXPECT_TRUE(manager_->isAdClosed("hidden"));
}

TEST_F(AdCloseManagerTest, ListenerReleasedMidHandshakeLeavesTheAdClosable) {
    // Gone after onAdClose: no confirmation, and the ad is not stuck closing.
    manager_->registerAdClose("mid", listener_);
    EXPECT_TRUE(manager_->requestCloseAd("mid", Reason::userManual, listener_));
    MainLoop::shared().drain();
    ASSERT_EQ(listener_->heard.size(), 1u);
    // The fixture held the last strong reference, as the manager keeps none, so the confirm step
    // finds the listener gone.
    listener_.reset();
    advanceMs(200);
    EXPECT_FALSE(manager_->isAdClosing("mid"));
    EXPECT_FALSE(manager_->isAdClosed("mid"));

    // Gone before the first step.
    auto early = makeListener();
    manager_->registerAdClose("early", early);
    EXPECT_TRUE(manager_->requestCloseAd("early", Reason::userManual, early));
    early.reset();
    MainLoop::shared().drain();
    EXPECT_FALSE(manager_->isAdClosing("early"));

    auto next = makeListener();
    // "mid" was first requested 200 ms ago, so 800 more make up the 1000 ms spacing. The new
    // request passes with a different listener from the one registered.
    advanceMs(800);
    EXPECT_TRUE(manager_->requestCloseAd("mid", Reason::userManual, next));
    advanceMs(200);
    EXPECT_TRUE(manager_->isAdClosed("mid"));
    ASSERT_EQ(next->heard.size(), 2u);
}

TEST_F(AdCloseManagerTest, ForcedCloseSkipsChecksAndCallsBackEvenWhenUnregistered) {
    manager_->forceCloseAd("never-registered", listener_);
    MainLoop::shared().drain();
    ASSERT_EQ(listener_->heard.size(), 2u);
    EXPECT_EQ(listener_->heard[0].what, "close:systemAuto");
    EXPECT_EQ(listener_->heard[1].what, "confirmed");
    // Forcing an unknown ad closed calls the listener but creates no state, so there is no reason
    // or closed flag to read.
    EXPECT_FALSE(manager_->getLastCloseReason("never-registered").has_value());
    EXPECT_FALSE(manager_->isAdClosed("never-registered"));

    manager_->registerAdClose("forced", listener_);
    EXPECT_TRUE(manager_->requestCloseAd("forced", Reason::countdownFinished, listener_));
    // The request's first step is still waiting in the queue. The forced close sets the flags at
    // once, before any callback runs.
    manager_->forceCloseAd("forced", listener_);
    EXPECT_TRUE(manager_->isAdClosed("forced"));
    EXPECT_FALSE(manager_->isAdClosing("forced"));
    EXPECT_EQ(manager_->getLastCloseReason("forced"), Reason::systemAuto);

    manager_->forceCloseAd("", listener_);
    manager_->forceCloseAd("forced", nullptr);
    listener_->heard.clear();
    // 300 ms covers the handshake's 200 ms confirmation. Each route delivers one close and one
    // confirmation: 2 + 2 = 4.
    advanceMs(300);
    // The handshake's own steps and the forced step; nothing for the blank id or the missing listener.
    EXPECT_EQ(listener_->heard.size(), 4u);
}

TEST_F(AdCloseManagerTest, NewRegistrationIsNotTouchedByAnOldHandshake) {
    manager_->registerAdClose("again", listener_);
    EXPECT_TRUE(manager_->requestCloseAd("again", Reason::userManual, listener_));
    MainLoop::shared().drain();
    // Replaces the state between the two steps. The pending confirmation then marks the old object
    // as closed, and the ad's new state stays open.
    manager_->registerAdClose("again", listener_);
    advanceMs(200);
    EXPECT_FALSE(manager_->isAdClosed("again"));
    // Only 200 ms after the first request, yet accepted: the attempt time belongs to the replaced
    // state.
    EXPECT_TRUE(manager_->requestCloseAd("again", Reason::userManual, listener_));
}

TEST_F(AdCloseManagerTest, CleanupDropsStatesAskedToCloseMoreThanFiveMinutesAgo) {
    manager_->registerAdClose("old", listener_);
    manager_->registerAdClose("idle", listener_);
    manager_->markUserClicked("idle");
    EXPECT_TRUE(manager_->requestCloseAd("old", Reason::userManual, listener_));
    advanceMs(200);
    // Brings the age of the request to exactly 300,000 ms, which is not yet stale; the 1 ms added
    // further down tips it over.
    advanceMs(AdCloseManager::kStaleStateMs - 200);
    manager_->cleanup();
    EXPECT_TRUE(manager_->isAdClosed("old"));
    advanceMs(1);
    manager_->cleanup();
    // The ad was closed, so false here means its state is gone. "idle" was never asked to close
    // and keeps its click flag.
    EXPECT_FALSE(manager_->isAdClosed("old"));
    EXPECT_TRUE(manager_->hasUserClicked("idle"));
}

TEST_F(AdCloseManagerTest, ReasonsHaveNamesAndDescriptions) {
    const std::pair<Reason, const char*> rows[] = {
        {Reason::countdownFinished, "倒计时结束"}, {Reason::userManual, "用户手动关闭"},
        {Reason::appBackground, "应用进入后台"},   {Reason::clickJump, "点击跳转"},
        {Reason::systemAuto, "系统自动关闭"},      {Reason::error, "异常关闭"},
    };
    for (const auto& [reason, description] : rows) {
        EXPECT_EQ(getDescription(reason), description);
        // Goes from value to name and back, so a missing or duplicated name in the table would
        // show up here.
        EXPECT_EQ(fromString<Reason>(toString(reason)), reason);
    }
    EXPECT_FALSE(fromString<Reason>("closed").has_value());
    EXPECT_EQ(AdCloseManager::create()->confirmationDelayMs(), 200);
    EXPECT_EQ(&AdCloseManager::shared(), &AdCloseManager::getInstance());
}

}  // namespace
}  // namespace qor
