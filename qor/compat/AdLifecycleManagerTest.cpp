/*
 * Checks who hears which lifecycle call, and when, using a manual clock and the main loop. The
 * fake ads append "id event" lines to one shared log, so a single comparison covers both the
 * recipients and their order. Background and return calls arrive directly from the test's own
 * call, while close calls wait until the clock is moved and the loop drained.
 */
#include "qor/compat/AdLifecycleManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::ManualClock;
using platform::ScopedClock;

// A fake ad whose activity a test can switch. onReturn lets a test call back into the manager from
// inside a callback, and log must outlive the ad.
struct LifecycleAd : AdLifecycleListener {
    LifecycleAd(std::string id, std::vector<std::string>* log) : id(std::move(id)), log(log) {}
    std::string id;
    std::vector<std::string>* log;
    bool active = true;
    bool closeOnMainThread = true;
    std::function<void()> onReturn;

    void onAppGoesToBackground() override { log->push_back(id + " background"); }
    void onAppReturnsFromBackground() override {
        log->push_back(id + " return");
        if (onReturn) onReturn();
    }
    void onAdShouldClose() override {
        // Once false it stays false, so one close off the main thread is not hidden by a later one
        // on it.
        closeOnMainThread = closeOnMainThread && platform::MainLoop::isMainThread();
        log->push_back(id + " close");
    }
    std::string getAdId() override { return id; }
    bool isAdActive() override { return active; }
};

class AdLifecycleManagerTest : public ::testing::Test {
protected:
    // Moves the clock before draining. The close pass is scheduled directly by the test's call, so
    // no earlier step needs to run first.
    void advanceMs(std::int64_t ms) {
        clock_->advanceNanos(ms * 1'000'000);
        platform::MainLoop::shared().drain();
    }
    std::shared_ptr<LifecycleAd> ad(std::string id) { return std::make_shared<LifecycleAd>(std::move(id), &log_); }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    ScopedClock scoped_{clock_};
    std::shared_ptr<AdLifecycleManager> manager_ = AdLifecycleManager::make();
    std::vector<std::string> log_;
};

TEST_F(AdLifecycleManagerTest, RegistersUnderTheTrimmedIdAndUnregistersEitherForm) {
    struct Case {
        const char* registered;
        const char* removal;
    };
    // Unicode white space and line breaks count as blanks, not only the ASCII ones.
    const std::vector<Case> cases = {
        {" \tad7 \n", "ad7"},       {" \tad7 \n", " ad7\n"},    {"\u3000ad7\u3000", "ad7"},
        {"ad7", "\u3000ad7\u00a0"}, {"\u2028ad7\u0085", "ad7"},
    };
    for (const auto& c : cases) {
        const std::string removal = c.removal;
        SCOPED_TRACE(std::string(c.registered) + " / " + removal);
        const auto listener = ad(c.registered);
        manager_->registerAd(listener);
        EXPECT_EQ(manager_->registeredCount(), 1u);
        // A different id, a blank one and none at all must each leave the entry in place.
        manager_->unregisterAd(std::string("ad8"));
        manager_->unregisterAd(std::string("  "));
        manager_->unregisterAd(std::nullopt);
        EXPECT_EQ(manager_->registeredCount(), 1u);
        manager_->unregisterAd(removal);
        EXPECT_EQ(manager_->registeredCount(), 0u);
        manager_->applicationDidEnterBackground();
        EXPECT_TRUE(log_.empty()) << "an unregistered ad hears no lifecycle call";
    }
    manager_->registerAd(nullptr);
    // The count covers entries and not live listeners, so 0 shows the blank id was refused, not
    // that the temporary ad died.
    manager_->registerAd(ad(" \n"));
    manager_->registerAd(ad("\u3000\u2029"));
    EXPECT_EQ(manager_->registeredCount(), 0u);
}

TEST_F(AdLifecycleManagerTest, BackgroundTellsActiveAdsOnlyAndKeepsInactiveOnes) {
    const auto active = ad("a");
    const auto inactive = ad("b");
    inactive->active = false;
    manager_->registerAd(active);
    manager_->registerAd(inactive);
    manager_->applicationDidEnterBackground();
    EXPECT_EQ(log_, std::vector<std::string>{"a background"});
    EXPECT_FALSE(manager_->isAppInForeground());
    EXPECT_FALSE(manager_->isAppReturningFromBackground());
    // The inactive ad was skipped for the call but not dropped from the map.
    EXPECT_EQ(manager_->registeredCount(), 2u);
}

TEST_F(AdLifecycleManagerTest, AReplacedOrReleasedListenerHearsNothing) {
    auto released = ad("gone");
    const auto first = ad("same");
    const auto second = ad("same");
    manager_->registerAd(released);
    manager_->registerAd(first);
    manager_->registerAd(second);
    // Releases the only strong reference; the entry remains until the next event refreshes the
    // map.
    released.reset();
    manager_->applicationDidEnterBackground();
    EXPECT_EQ(log_, std::vector<std::string>{"same background"});  // one line: the first was replaced
    EXPECT_EQ(manager_->registeredCount(), 1u);                    // the released entry is dropped by the refresh
}

TEST_F(AdLifecycleManagerTest, ReturnThenCloseAfterTheDelayOnTheMainThread) {
    const auto listener = ad("a");
    manager_->registerAd(listener);
    manager_->applicationDidEnterBackground();
    log_.clear();

    manager_->applicationDidBecomeActive(500);
    EXPECT_EQ(log_, std::vector<std::string>{"a return"});
    EXPECT_TRUE(manager_->isAppInForeground());
    EXPECT_TRUE(manager_->isAppReturningFromBackground());

    // One millisecond short of the 500 ms delay: no close yet, and the app still counts as
    // returning. The close pass at 500 clears that flag.
    advanceMs(499);
    EXPECT_EQ(log_.size(), 1u);
    EXPECT_TRUE(manager_->isAppReturningFromBackground());
    advanceMs(1);
    EXPECT_EQ(log_, (std::vector<std::string>{"a return", "a close"}));
    EXPECT_TRUE(listener->closeOnMainThread);
    EXPECT_FALSE(manager_->isAppReturningFromBackground());
    EXPECT_TRUE(manager_->isAppInForeground());
}

TEST_F(AdLifecycleManagerTest, ANegativeDelayClosesAtOnce) {
    const auto listener = ad("a");
    manager_->registerAd(listener);
    manager_->applicationDidBecomeActive(-100);
    // Even a delay clamped to 0 is posted, so the flag holds until the loop is drained.
    EXPECT_TRUE(manager_->isAppReturningFromBackground());
    advanceMs(0);
    EXPECT_EQ(log_, (std::vector<std::string>{"a return", "a close"}));
    EXPECT_FALSE(manager_->isAppReturningFromBackground());
}

TEST_F(AdLifecycleManagerTest, AnAdThatTurnsInactiveBeforeThePassIsNotClosed) {
    const auto listener = ad("a");
    const auto stays = ad("b");
    manager_->registerAd(listener);
    manager_->registerAd(stays);
    manager_->applicationDidBecomeActive(100);
    // Changed after the return call but before the close pass, which asks isAdActive afresh and so
    // passes over "a".
    listener->active = false;
    advanceMs(100);
    EXPECT_EQ(log_, (std::vector<std::string>{"a return", "b return", "b close"}));
}

TEST_F(AdLifecycleManagerTest, ListenersMayUnregisterFromTheirCallback) {
    const auto listener = ad("a");
    // Takes the manager's lock from inside a callback, which would deadlock if listeners were
    // called under it. Erasing the entry does not disturb the loop, which walks its own snapshot.
    listener->onReturn = [this] { manager_->unregisterAd(std::string("a")); };
    manager_->registerAd(listener);
    manager_->applicationDidBecomeActive(10);
    EXPECT_EQ(manager_->registeredCount(), 0u);
    // The close pass still runs but finds no entries, so the log keeps its single line.
    advanceMs(10);
    EXPECT_EQ(log_, std::vector<std::string>{"a return"});
}

TEST_F(AdLifecycleManagerTest, AReleasedManagerRunsNoClosePass) {
    const auto listener = ad("a");
    manager_->registerAd(listener);
    manager_->applicationDidBecomeActive(10);
    // The scheduled pass holds the manager weakly: the release destroys it, and the pass returns
    // without calling the ad.
    manager_.reset();
    advanceMs(10);
    EXPECT_EQ(log_, std::vector<std::string>{"a return"});
}

TEST_F(AdLifecycleManagerTest, ClearAllResetsTheProcessWideManager) {
    auto& shared = AdLifecycleManager::getInstance();
    EXPECT_EQ(&shared, &AdLifecycleManager::getInstance());
    const auto listener = ad("a");
    shared.registerAd(listener);
    shared.applicationDidEnterBackground();
    EXPECT_FALSE(shared.isAppInForeground());
    // This manager outlives the test, so clearing it also keeps the ad and the background flag
    // from leaking into other tests.
    shared.clearAllForTesting();
    EXPECT_TRUE(shared.isAppInForeground());
    EXPECT_FALSE(shared.isAppReturningFromBackground());
    EXPECT_EQ(shared.registeredCount(), 0u);
}

}  // namespace
}  // namespace qor
