/*
 * Drives timing sessions end to end with a scripted executor, a recording callback and a clock
 * moved by hand. A test holds chosen suppliers inside the executor, releases them or advances the
 * clock, and then runs the main loop until the expected deliveries have arrived. Since callbacks
 * are posted to the main queue, nothing is recorded until that loop runs. Many tests let the loop
 * settle once more at the end, to show that no second delivery follows. The default executor's own
 * judgement of prices is checked separately.
 */
#include "qor/compat/UnifiedTimingController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qor/compat/RealRequestExecutor.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using TimingResult = UnifiedTimingController::TimingResult;

struct TimingDelivery {
    std::string sessionId;
    std::optional<TimingResult> best;
    std::string reason;
    // Noted inside the callback, because the thread cannot be told afterwards.
    bool onMain = false;
};

class RecordingTimingCallback : public UnifiedTimingCallback {
public:
    void onTimingCompleted(const std::string& sessionId, const std::optional<TimingResult>& bestResult,
                           const std::string& reason) override {
        // Guards the list against a callback arriving on another thread, which is the very mistake
        // onMain is there to reveal.
        std::lock_guard guard(mutex);
        deliveries.push_back({sessionId, bestResult, reason, platform::MainLoop::isMainThread()});
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return deliveries.size();
    }
    std::mutex mutex;
    std::vector<TimingDelivery> deliveries;
};

// Answers by the supplier's tag: with a scripted outcome at once, or, for a held tag, only once released; any
// other tag is judged as the SDK's own executor would. Records which operation each tag reached.
class ScriptedTimingExecutor : public RealRequestExecutor {
public:
    Outcome executeApiRequest(const std::any& context, const std::shared_ptr<SdkSupplier>& supplier,
                              std::int64_t bidFloor) override {
        return answer("api", context, supplier, bidFloor);
    }
    Outcome executeSdkRequest(const std::any& context, const std::shared_ptr<SdkSupplier>& supplier,
                              std::int64_t bidFloor) override {
        return answer("sdk", context, supplier, bidFloor);
    }

    // Replaces an earlier outcome for the tag; calls that have already returned are not affected.
    void script(const std::string& tag, Outcome outcome) {
        std::lock_guard guard(mutex_);
        scripted_.insert_or_assign(tag, std::move(outcome));
    }
    // Must come before the session starts, or the call may pass through without waiting. False
    // means not yet released.
    void hold(const std::string& tag) {
        std::lock_guard guard(mutex_);
        held_[tag] = false;
    }
    // The tag stays released, so later calls with it do not wait until hold() is used again.
    void release(const std::string& tag) {
        {
            std::lock_guard guard(mutex_);
            held_[tag] = true;
        }
        // Waiters for different tags share one condition variable; waking a single one might pick
        // a tag that is still held.
        changed_.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard guard(mutex_);
            for (auto& [tag, released] : held_) released = true;
        }
        changed_.notify_all();
    }
    // Calls that have reached the executor, held ones included.
    std::size_t entered() {
        std::lock_guard guard(mutex_);
        return calls_.size();
    }
    // Calls that have come back from their wait.
    std::size_t returned() {
        std::lock_guard guard(mutex_);
        return returned_;
    }
    std::map<std::string, std::string> calls() {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<std::int64_t> floors() {
        std::lock_guard guard(mutex_);
        return floors_;
    }

private:
    Outcome answer(const std::string& kind, const std::any& context, const std::shared_ptr<SdkSupplier>& supplier,
                   std::int64_t bidFloor) {
        const std::string tag = supplier->getTag();
        std::unique_lock lock(mutex_);
        // Recorded before the wait, so that entered() can tell a test that a held call has
        // arrived.
        calls_[tag] = kind;
        floors_.push_back(bidFloor);
        if (held_.contains(tag)) {
            // A plain wait the runtime does not know about, as a host's network call would be.
            changed_.wait(lock, [&] { return held_[tag]; });
        }
        ++returned_;
        if (auto it = scripted_.find(tag); it != scripted_.end()) return it->second;
        // The real executors need none of this class's state, so the other calls are not kept
        // waiting for them.
        lock.unlock();
        // The qualified call reaches the base class's own version; a plain one would come back to
        // this override.
        return kind == "api" ? DefaultRealRequestExecutor().executeApiRequest(context, supplier, bidFloor)
                             : RealRequestExecutor::executeSdkRequest(context, supplier, bidFloor);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Outcome> scripted_;
    std::map<std::string, bool> held_;
    std::map<std::string, std::string> calls_;
    std::vector<std::int64_t> floors_;
    std::size_t returned_ = 0;
};

std::shared_ptr<SdkSupplier> timingApiSupplier(const std::string& tag, double price) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setTag(tag);
    // Business 1 sends the supplier to the API operation whatever its tag is.
    supplier->setAdBusiness(1);
    supplier->setPrice(price);
    return supplier;
}

class UnifiedTimingControllerTest : public ::testing::Test {
protected:
    // Frees workers a failed test may have left waiting in the executor, then lets the remaining
    // main-queue blocks run while the fixture still exists.
    void TearDown() override {
        executor->releaseAll();
        platform::MainLoop::shared().drain();
    }

    std::optional<std::string> start(std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                                     std::shared_ptr<StrategyModel> strategy = nullptr) {
        return controller->startUnifiedTiming(std::string("ctx"), std::move(strategy), std::move(suppliers), executor,
                                              callback);
    }
    // Runs the main loop while waiting, since the deliveries need the main thread to arrive.
    bool waitForDeliveries(std::size_t n) {
        return platform::MainLoop::shared().runUntil([&] { return callback->count() >= n; });
    }
    // Lets every main-queue delivery already on its way arrive.
    void settle() { platform::MainLoop::shared().drain(); }
    void advanceMillis(std::int64_t ms) { clock.advanceMillis(ms); }

    // Declared before the controller and so destroyed after it: the manual time is in place for
    // the controller's whole life.
    testkit::ManualClockAt clock;
    std::shared_ptr<UnifiedTimingController> controller = UnifiedTimingController::make();
    std::shared_ptr<ScriptedTimingExecutor> executor = std::make_shared<ScriptedTimingExecutor>();
    std::shared_ptr<RecordingTimingCallback> callback = std::make_shared<RecordingTimingCallback>();
};

TEST_F(UnifiedTimingControllerTest, MissingCallbackIsRefusedWithAWarningAndConsumesNoId) {
    testkit::LogCapture log;
    EXPECT_EQ(controller->startUnifiedTiming({}, nullptr, {timingApiSupplier("a", 500)}, executor, nullptr),
              std::nullopt);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"timing callback missing"});
    EXPECT_TRUE(log.anyLineContains("androidTimingFacade"));
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);
    // The suffix 1 shows that the refused call did not move the counter.
    EXPECT_EQ(start({}), "timing_1700000000000_1");
}

TEST_F(UnifiedTimingControllerTest, NoSuppliersAnswersOnMainWithoutASession) {
    EXPECT_EQ(start({}), "timing_1700000000000_1");
    // Moves the clock so that both parts of the second id change: the time by 5 and the counter to
    // 2.
    advanceMillis(5);
    // Null entries are no suppliers either.
    EXPECT_EQ(start({nullptr, nullptr}), "timing_1700000000005_2");
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);
    ASSERT_TRUE(waitForDeliveries(2));
    for (const auto& delivery : callback->deliveries) {
        EXPECT_EQ(delivery.reason, "no_suppliers");
        EXPECT_FALSE(delivery.best.has_value());
        EXPECT_TRUE(delivery.onMain);
    }
    EXPECT_EQ(callback->deliveries[1].sessionId, "timing_1700000000005_2");
}

// Both prices stay below the early limit, so the session has to wait for both answers, and 900
// wins over 500 in whichever order they come.
TEST_F(UnifiedTimingControllerTest, BestOfAllAnswersIsDeliveredOnceWhenAllHaveAnswered) {
    const auto id = start({timingApiSupplier("a", 500), timingApiSupplier("b", 900)});
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitForDeliveries(1));
    settle();
    ASSERT_EQ(callback->count(), 1u);
    const auto& delivery = callback->deliveries[0];
    EXPECT_EQ(delivery.sessionId, *id);
    EXPECT_EQ(delivery.reason, "all_completed");
    EXPECT_TRUE(delivery.onMain);
    ASSERT_TRUE(delivery.best);
    EXPECT_EQ(delivery.best->getPrice(), 900);
    EXPECT_EQ(delivery.best->getSupplier()->getTag(), "b");
    EXPECT_EQ(delivery.best->getMessage(), "api_success");
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);

    // The timeout of a finished session finds nothing to do.
    advanceMillis(1000);
    settle();
    EXPECT_EQ(callback->count(), 1u);
}

// The dropped answer of 1500 is higher than the delivered 1200, so a session that went on
// collecting would be noticed.
TEST_F(UnifiedTimingControllerTest, APriceAbove1000EndsTheSessionAtOnceAndLaterAnswersAreDropped) {
    executor->hold("fast");
    executor->hold("slow");
    start({timingApiSupplier("fast", 1200), timingApiSupplier("slow", 1500)});
    // Both calls must be inside the executor first; otherwise the session could end before "slow"
    // was ever asked.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return executor->entered() == 2; }));
    executor->release("fast");
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(callback->deliveries[0].reason, "early_completion");
    EXPECT_EQ(callback->deliveries[0].best->getPrice(), 1200);
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);

    executor->release("slow");
    // Waits until the slow call has left its wait, so that its late answer is really on its way.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return executor->returned() == 2; }));
    advanceMillis(1000);
    settle();
    EXPECT_EQ(callback->count(), 1u);
}

// The limit is exclusive. "fast" answers 1000 at once, yet nothing is delivered until "slow" has
// answered 300 as well.
TEST_F(UnifiedTimingControllerTest, APriceOfExactly1000DoesNotEndTheSessionEarly) {
    executor->hold("slow");
    start({timingApiSupplier("fast", 1000), timingApiSupplier("slow", 300)});
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return executor->entered() == 2; }));
    settle();
    EXPECT_EQ(callback->count(), 0u);
    executor->release("slow");
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(callback->deliveries[0].reason, "all_completed");
    EXPECT_EQ(callback->deliveries[0].best->getPrice(), 1000);
}

TEST_F(UnifiedTimingControllerTest, HangingExecutorsEndInTheGlobalTimeoutWithEveryWorkerBlocked) {
    // More hanging suppliers than the pool runs at once: every worker it started is stuck in a host wait.
    const std::size_t count = platform::WorkerPool::shared().targetConcurrency() * 2;
    std::vector<std::shared_ptr<SdkSupplier>> suppliers;
    for (std::size_t i = 0; i < count; ++i) {
        suppliers.push_back(timingApiSupplier("hang" + std::to_string(i), 500));
        executor->hold("hang" + std::to_string(i));
    }
    start(suppliers);
    // Reaching the full count shows that no supplier was left waiting for a free worker.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return executor->entered() == count; }));

    // One millisecond short of the default of 1000 nothing may happen; the next one ends the
    // session.
    advanceMillis(999);
    settle();
    EXPECT_EQ(callback->count(), 0u);
    advanceMillis(1);
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(callback->deliveries[0].reason, "global_timeout");
    // No supplier has answered yet, so there is no best result to report.
    EXPECT_FALSE(callback->deliveries[0].best);
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);

    executor->releaseAll();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return executor->returned() == count; }));
    settle();
    EXPECT_EQ(callback->count(), 1u);
}

TEST_F(UnifiedTimingControllerTest, TimeoutsAreAtLeastOneMillisecondAndApplyToLaterSessions) {
    controller->setSdkTimeout(-5);
    EXPECT_EQ(controller->getSdkTimeout(), 1);
    controller->setSdkTimeout(2500);
    EXPECT_EQ(controller->getSdkTimeout(), 2500);

    executor->hold("hang");
    // Stored as 1, which is why a single millisecond ends the session below.
    controller->setGlobalTimeout(0);
    start({timingApiSupplier("hang", 500)});
    // Changed while the first session is running: that one keeps the value read at its start, and
    // only the next waits the full 5000.
    controller->setGlobalTimeout(5000);
    advanceMillis(1);
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(callback->deliveries[0].reason, "global_timeout");

    // The tag is still held from before, so this session can end only by its timeout.
    start({timingApiSupplier("hang", 500)});
    advanceMillis(4999);
    settle();
    EXPECT_EQ(callback->count(), 1u);
    advanceMillis(1);
    ASSERT_TRUE(waitForDeliveries(2));
}

TEST_F(UnifiedTimingControllerTest, ForcedCompletionEndsEveryRunningSessionAndDropsLaterAnswers) {
    executor->hold("a");
    executor->hold("b");
    const auto first = start({timingApiSupplier("a", 500)});
    const auto second = start({timingApiSupplier("b", 600)});
    // Both suppliers are held, so neither session can end before the forced completion.
    EXPECT_EQ(controller->getActiveSessionCount(), 2u);
    controller->forceCompleteAllSessions();
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);
    ASSERT_TRUE(waitForDeliveries(2));
    std::vector<std::string> ids;
    for (const auto& delivery : callback->deliveries) {
        EXPECT_EQ(delivery.reason, "force_completed");
        ids.push_back(delivery.sessionId);
    }
    // The delivery order is not part of the check. Sorted, the ids ending in 1 and 2 match the
    // order in which the sessions were started.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{*first, *second}));

    // Afterwards both the late answers and the timeouts get their chance to deliver a second time.
    executor->releaseAll();
    advanceMillis(1000);
    settle();
    EXPECT_EQ(callback->count(), 2u);
}

// First a failure beside a success, where the success wins, then a failure alone, where the
// session still ends as completed but without a best result.
TEST_F(UnifiedTimingControllerTest, ExecutorFailuresCountAsUnsuccessfulAnswers) {
    executor->script("broken", std::unexpected(StateControlFailure::described("socket closed")));
    start({timingApiSupplier("broken", 0), timingApiSupplier("ok", 300)});
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(callback->deliveries[0].reason, "all_completed");
    EXPECT_EQ(callback->deliveries[0].best->getSupplier()->getTag(), "ok");

    start({timingApiSupplier("broken", 0)});
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(callback->deliveries[1].reason, "all_completed");
    EXPECT_FALSE(callback->deliveries[1].best);
}

TEST_F(UnifiedTimingControllerTest, SuppliersReachTheOperationOfTheirKindWithTheStrategyFloor) {
    auto byTag = timingApiSupplier("api", 0);
    // Business 2 takes away the first API sign, so only the tag is left, here in lower case to
    // show that case is ignored.
    byTag->setAdBusiness(2);
    auto byData = timingApiSupplier("withData", 0);
    byData->setAdBusiness(2);
    // An empty object is enough, as only the presence of the data is asked for.
    byData->setAdvJsonData(platform::JsonObject{});
    auto sdk = timingApiSupplier("gdt", 700);
    sdk->setAdBusiness(2);
    auto business = timingApiSupplier("business", 900);
    auto strategy = std::make_shared<StrategyModel>();
    strategy->setBidfloor(800);

    start({byTag, byData, sdk, business}, strategy);
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(executor->calls(), (std::map<std::string, std::string>{
                                     {"api", "api"}, {"withData", "api"}, {"gdt", "sdk"}, {"business", "api"}}));
    // Each of the four requests must carry the strategy's floor, whichever operation it went to.
    EXPECT_EQ(executor->floors(), (std::vector<std::int64_t>(4, 800)));
    // 900 is the only API price that reaches the floor of 800, and the SDK operation yields no
    // success for "gdt".
    EXPECT_EQ(callback->deliveries[0].best->getSupplier()->getTag(), "business");
}

// 700 under a floor of 800 fails and is reported as 0, a price equal to the floor passes, 0 fails
// even without a floor, and 1200.9 loses its fraction and becomes 1200.
TEST(DefaultRealRequestExecutorTest, JudgesApiSuppliersByTheirPriceAndTheFloor) {
    struct Case {
        double price;
        std::int64_t floor;
        std::int64_t expectedPrice;
        bool success;
        const char* message;
    };
    DefaultRealRequestExecutor executor;
    for (const Case c : {Case{700, 800, 0, false, "api_failed"}, Case{800, 800, 800, true, "api_success"},
                         Case{0, 0, 0, false, "api_failed"}, Case{1200.9, 0, 1200, true, "api_success"}}) {
        SCOPED_TRACE(c.price);
        const auto supplier = timingApiSupplier("api", c.price);
        const auto result = executor.executeApiRequest({}, supplier, c.floor);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getPrice(), c.expectedPrice);
        EXPECT_EQ(result->isSuccess(), c.success);
        EXPECT_EQ(result->getMessage(), c.message);
        EXPECT_EQ(result->getSupplier(), supplier);
    }
    // The SDK operation answers with an unsuccessful result, not an error, and ignores the
    // supplier's price of 900.
    const auto sdk = executor.executeSdkRequest({}, timingApiSupplier("gdt", 900), 0);
    ASSERT_TRUE(sdk);
    EXPECT_EQ(sdk->getMessage(), "unsupported_iOS_sdk_supplier");
    EXPECT_EQ(sdk->getPrice(), 0);
    EXPECT_FALSE(sdk->isSuccess());
}

TEST_F(UnifiedTimingControllerTest, ACallbackReleasedBeforeTheDeliveryHearsNothing) {
    // Shared with the callback so that the count can still be read after the callback is
    // destroyed.
    auto counter = std::make_shared<std::atomic<int>>(0);
    struct CountingCallback : UnifiedTimingCallback {
        explicit CountingCallback(std::shared_ptr<std::atomic<int>> n) : n(std::move(n)) {}
        void onTimingCompleted(const std::string&, const std::optional<TimingResult>&, const std::string&) override {
            ++*n;
        }
        std::shared_ptr<std::atomic<int>> n;
    };
    auto owned = std::make_shared<CountingCallback>(counter);
    executor->hold("a");
    controller->startUnifiedTiming({}, nullptr, {timingApiSupplier("a", 500)}, executor, owned);
    // Drops the last strong reference while the supplier is still held, so the session has only an
    // expired weak one when it completes.
    owned.reset();
    executor->release("a");
    // The session's end is visible only in the count here, since no delivery can be waited for.
    platform::MainLoop::shared().runUntil([&] { return controller->getActiveSessionCount() == 0; });
    settle();
    EXPECT_EQ(counter->load(), 0);
}

// Starts 8 times 20, so 160 sessions, while each thread also forces all sessions to end at rounds
// 0, 7 and 14. Normal and forced endings thus compete for the same sessions, and still each must
// be heard once.
TEST_F(UnifiedTimingControllerTest, EightThreadsStartingAndForcingSessionsEachHearOneOutcome) {
    constexpr int kThreads = 8;
    constexpr int kSessionsPerThread = 20;
    std::vector<std::thread> threads;
    std::atomic<int> started{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSessionsPerThread; ++i) {
                std::vector<std::shared_ptr<SdkSupplier>> suppliers;
                for (int s = 0; s < 3; ++s)
                    suppliers.push_back(timingApiSupplier("t" + std::to_string(s), 100 * (t + s)));
                if (controller->startUnifiedTiming({}, nullptr, suppliers, nullptr, callback)) ++started;
                if (i % 7 == 0) controller->forceCompleteAllSessions();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Brings the timeouts due for sessions that are still running.
    advanceMillis(1000);
    ASSERT_TRUE(waitForDeliveries(static_cast<std::size_t>(started.load())));
    settle();
    // The total rules out lost or doubled deliveries; the distinct ids below rule out one session
    // heard twice in place of another.
    EXPECT_EQ(callback->count(), static_cast<std::size_t>(kThreads * kSessionsPerThread));
    std::set<std::string> ids;
    for (const auto& delivery : callback->deliveries) ids.insert(delivery.sessionId);
    EXPECT_EQ(ids.size(), callback->count());
    EXPECT_EQ(controller->getActiveSessionCount(), 0u);
}

}  // namespace
}  // namespace qor
