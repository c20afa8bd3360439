/*
 * Drives a coordinator made for each test with scripted requests whose work can block on a worker
 * thread until the test releases it. A test submits such requests, waits until their counters show
 * that the work has started, then releases, cancels or times them out and checks the notices they
 * heard. Work runs on pool threads and notices on the main thread, so each request guards its
 * counters with its own mutex, and waits go through the main loop so that posted notices get
 * delivered. Time comes from a manual clock, so the 30 s limit is reached by advancing it. Held
 * work has to be released before a test ends, which the fixture does on the way out.
 */
#include "qor/compat/ConcurrentRequestCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using RequestState = ConcurrentRequestCoordinator::RequestState;

// Counts the running requests of one resource and keeps the highest count seen.
struct ConcurrencyGauge {
    // Atomic because workers running requests of the same gauge enter and leave at once without
    // sharing a lock.
    std::atomic<int> running{0};
    std::atomic<int> highest{0};
    // The count returned by the increment is this caller's own, so a peak is recorded even if
    // another request leaves straight afterwards.
    void enter() {
        const int now = ++running;
        int seen = highest.load();
        // A failed exchange reloads `seen`. With `now` 3 and `seen` 1, a rival storing 2 makes the
        // exchange fail and the retry stores 3; a rival storing 4 ends the loop, so the maximum
        // never goes down.
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --running; }
};

// A request whose work waits until released (when held) and then succeeds or fails as scripted; records the
// notices it hears and whether they came on the main thread.
class GatedRequest : public ConcurrentRequestCallback {
public:
    // The gauge is borrowed, so it must outlive the request's work; null means the request isn't
    // counted.
    explicit GatedRequest(bool held = false, ConcurrencyGauge* gauge = nullptr) : held_(held), gauge_(gauge) {}

    // The gauge is entered before `executions_` rises and left after `finished_` does. Seeing
    // finished() at 1 therefore means the work has passed its gate, not that the coordinator has
    // settled the outcome or passed on the slot.
    std::expected<void, StateControlFailure> executeRequest() override {
        if (gauge_) gauge_->enter();
        std::unique_lock lock(mutex_);
        ++executions_;
        changed_.notify_all();
        // The wait gives up the mutex, so the test can read counters and call release() while the
        // work is held. The predicate also covers a release that came before the work started, and
        // spurious wake-ups.
        changed_.wait(lock, [&] { return !held_; });
        ++finished_;
        changed_.notify_all();
        lock.unlock();
        if (gauge_) gauge_->leave();
        // Read after unlocking, so the script must be complete before the request is submitted.
        if (failure_) return std::unexpected(*failure_);
        return {};
    }
    // Kind and text go into one string, so a single comparison checks both which notice came and
    // what it carried.
    void onRequestCompleted(const std::string& result) override { note("completed:" + result); }
    // note() takes the mutex itself and std::mutex is not recursive, so the error is stored under
    // a second lock once note() has returned.
    void onRequestFailed(const StateControlFailure& error) override {
        note("failed:" + error.localizedDescription);
        std::lock_guard guard(mutex_);
        error_ = error;
    }
    void onRequestCancelled() override { note("cancelled"); }

    // May be called repeatedly: `held_` only goes from true to false, so the release in TearDown()
    // does no harm after a test's own.
    void release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Call before submitting, since the work reads the failure without the mutex.
    void failWith(StateControlFailure failure) { failure_ = std::move(failure); }
    int executions() {
        std::lock_guard guard(mutex_);
        return executions_;
    }
    int finished() {
        std::lock_guard guard(mutex_);
        return finished_;
    }
    // Returns a copy, so the caller can compare it without holding the mutex.
    std::vector<std::string> notices() {
        std::lock_guard guard(mutex_);
        return notices_;
    }
    // Also true when no notice has come yet, so it tells something only after heard().
    bool allOnMain() {
        std::lock_guard guard(mutex_);
        return allOnMain_;
    }
    std::optional<StateControlFailure> error() {
        std::lock_guard guard(mutex_);
        return error_;
    }

private:
    void note(std::string notice) {
        std::lock_guard guard(mutex_);
        // Once one notice arrives on another thread the flag stays false, whatever follows.
        allOnMain_ = allOnMain_ && platform::MainLoop::isMainThread();
        notices_.push_back(std::move(notice));
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by `mutex_` after construction, as the gate predicate reads it on a worker while
    // release() clears it from the test.
    bool held_;
    ConcurrencyGauge* gauge_;
    std::optional<StateControlFailure> failure_;
    // Raised when the work starts, before the gate; `finished_` rises after it. A held request
    // thus shows 1 and 0.
    int executions_ = 0;
    int finished_ = 0;
    std::vector<std::string> notices_;
    std::optional<StateControlFailure> error_;
    bool allOnMain_ = true;
};

class ConcurrentRequestCoordinatorTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too. Without the release, held work would keep its pool thread
    // blocked into later tests; the drain then lets notices already posted run while the fixture's
    // members still exist.
    void TearDown() override {
        for (const auto& request : requests_) request->release();
        platform::MainLoop::shared().drain();
    }

    // The coordinator holds callbacks weakly, so the fixture keeps a strong reference. Without it,
    // a request dropped by the test would end cancelled without running.
    std::shared_ptr<GatedRequest> request(bool held, ConcurrencyGauge* gauge = nullptr) {
        requests_.push_back(std::make_shared<GatedRequest>(held, gauge));
        return requests_.back();
    }
    // Waits by running the main loop, because notices are posted there and a plain sleep on this
    // thread would never deliver them.
    static bool until(const std::function<bool()>& predicate) {
        return platform::MainLoop::shared().runUntil(predicate);
    }
    // Accepts more than `n` notices so that a surplus one doesn't stall the wait; tests compare
    // the exact list afterwards.
    static bool heard(const std::shared_ptr<GatedRequest>& r, std::size_t n) {
        return until([&] { return r->notices().size() >= n; });
    }
    // Resources with requests waiting for a slot: each keeps one timer on the clock, for its earliest deadline.
    bool waitingForSlot(std::size_t n) {
        // Counts timers, not requests: three waiters of one resource give 1, and 0 means no
        // resource has a waiter.
        return until([&] { return clock.clock().pendingCount() == n; });
    }

    // Declared first, so it is in place before the coordinator is made and is destroyed after it.
    testkit::ManualClockAt clock;
    // A coordinator apart from the process-wide one, so its counts start at zero and a changed
    // limit doesn't leak into other tests.
    std::shared_ptr<ConcurrentRequestCoordinator> coordinator = ConcurrentRequestCoordinator::make();
    std::vector<std::shared_ptr<GatedRequest>> requests_;
};

// Four held requests meet the default limit of 3: the first three take slots during submission and
// the fourth is queued.
TEST_F(ConcurrentRequestCoordinatorTest, AtMostThreeRunPerResourceAndTheFourthStartsWhenOneEnds) {
    ConcurrencyGauge gauge;
    std::vector<std::shared_ptr<GatedRequest>> four;
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        four.push_back(request(true, &gauge));
        ids.push_back(coordinator->submitRequest("feed", i, four.back()));
    }
    // A request counts as in progress from the moment it has a slot, so the gauge is what shows
    // that three pieces of work really run at once.
    ASSERT_TRUE(until([&] { return gauge.running == 3; }));
    ASSERT_TRUE(waitingForSlot(1));
    EXPECT_EQ(coordinator->getResourceActiveRequestCount("feed"), 3);
    EXPECT_EQ(coordinator->getActiveRequestCount(), 3u);
    EXPECT_EQ(coordinator->getPendingRequestCount(), 1u);
    EXPECT_EQ(coordinator->getConcurrencyStatistics(), "总请求: 4, 活跃: 3, 等待: 1, 资源数: 1");

    const auto running = std::find_if(four.begin(), four.end(), [](const auto& r) { return r->executions() == 1; });
    (*running)->release();
    ASSERT_TRUE(heard(*running, 1));
    EXPECT_EQ((*running)->notices(), std::vector<std::string>{"completed:执行成功"});
    EXPECT_TRUE((*running)->allOnMain());
    // The fourth can reach its work only through the slot that the released request gave back.
    ASSERT_TRUE(until(
        [&] { return std::all_of(four.begin(), four.end(), [](const auto& r) { return r->executions() == 1; }); }));
    for (const auto& r : four) r->release();
    for (std::size_t i = 0; i < four.size(); ++i) {
        ASSERT_TRUE(heard(four[i], 1));
        // No further wait is needed: the state is set under the lock before the notice is posted.
        EXPECT_EQ(coordinator->getRequestState(ids[i]), RequestState::completed);
    }
    // Equality checks both sides: the limit was reached, and it was not passed when the fourth
    // took over.
    EXPECT_EQ(gauge.highest, 3);
    // Each worker gives its slot back just after posting its outcome.
    EXPECT_TRUE(until([&] { return coordinator->getResourceActiveRequestCount("feed") == 0; }));
}

TEST_F(ConcurrentRequestCoordinatorTest, ResourceIdsAreTrimmedForSlotsButNotForTheQuery) {
    // The limit is raised to at least 1, so 0 gives a resource that runs one request at a time.
    coordinator->setMaxConcurrentPerResourceForTesting(0);
    const auto first = request(true);
    const auto second = request(false);
    const std::string id = coordinator->submitRequest(" \tbanner\n", 5, first);
    // The manual clock fixes the time stamp, so it can be spelled out; the hex digits are random,
    // so only their form is matched.
    EXPECT_TRUE(std::regex_match(id, std::regex("req_banner_1700000000000_[0-9A-F]{8}"))) << id;
    ASSERT_TRUE(until([&] { return first->executions() == 1; }));
    // Trimming gave the first request the same slot, so this one has to wait although the
    // submitted ids differ.
    const std::string secondId = coordinator->submitRequest("banner", 1, second);
    ASSERT_TRUE(waitingForSlot(1));
    EXPECT_EQ(coordinator->getResourceActiveRequestCount("banner"), 1);
    // An id without a slot answers 0 instead of failing.
    EXPECT_EQ(coordinator->getResourceActiveRequestCount(" \tbanner\n"), 0);
    EXPECT_EQ(coordinator->getRequestState(secondId), RequestState::pending);
    first->release();
    ASSERT_TRUE(heard(second, 1));
    EXPECT_EQ(second->notices(), std::vector<std::string>{"completed:执行成功"});
}

TEST_F(ConcurrentRequestCoordinatorTest, ACancelledPendingRequestNeverRunsAndHearsOneCancellation) {
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto blocker = request(true);
    const auto waiting = request(false);
    coordinator->submitRequest("r", 0, blocker);
    ASSERT_TRUE(until([&] { return blocker->executions() == 1; }));
    const std::string id = coordinator->submitRequest("r", 0, waiting);
    ASSERT_TRUE(waitingForSlot(1));

    EXPECT_TRUE(coordinator->cancelRequest(id));
    // Cancelled is a final state, so a repeat is refused and posts no second notice.
    EXPECT_FALSE(coordinator->cancelRequest(id));
    EXPECT_EQ(coordinator->getRequestState(id), RequestState::cancelled);
    EXPECT_EQ(coordinator->getPendingRequestCount(), 0u);
    blocker->release();
    ASSERT_TRUE(heard(blocker, 1));
    // The cancelled request left the queue, and with it the resource's timer.
    ASSERT_TRUE(waitingForSlot(0));
    const auto after = request(false);
    // Submitted after the cancelled one to the same one-slot resource: had that request stayed in
    // the queue, it would have run and been told before this one.
    coordinator->submitRequest("r", 0, after);
    ASSERT_TRUE(heard(after, 1));
    // Lets any surplus notice arrive before the exact list is compared.
    platform::MainLoop::shared().drain();
    EXPECT_EQ(waiting->notices(), std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(waiting->allOnMain());
    EXPECT_EQ(waiting->executions(), 0);
    EXPECT_FALSE(coordinator->cancelRequest("req_unknown"));
}

TEST_F(ConcurrentRequestCoordinatorTest, ACancelledRunningRequestFinishesAndHearsOnlyTheCancellation) {
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto running = request(true);
    const std::string id = coordinator->submitRequest("r", 0, running);
    ASSERT_TRUE(until([&] { return running->executions() == 1; }));
    EXPECT_TRUE(coordinator->cancelRequest(id));
    // Heard while the work is still held: cancelling settles the state and the notice at once but
    // neither interrupts the work nor frees its slot.
    ASSERT_TRUE(heard(running, 1));
    running->release();
    ASSERT_TRUE(until([&] { return running->finished() == 1; }));
    // Its slot comes back: the next request runs.
    const auto next = request(false);
    // The old work may still be giving its slot back here, so this request either starts at once
    // or waits in the queue; both ways end in its completion.
    coordinator->submitRequest("r", 0, next);
    ASSERT_TRUE(heard(next, 1));
    platform::MainLoop::shared().drain();
    EXPECT_EQ(running->notices(), std::vector<std::string>{"cancelled"});
    // The work returned success, yet a cancelled state is kept; only the end time is updated.
    EXPECT_EQ(coordinator->getRequestState(id), RequestState::cancelled);
}

TEST_F(ConcurrentRequestCoordinatorTest, AFailingRequestPassesItsErrorOnAndReturnsItsSlot) {
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto failing = request(false);
    failing->failWith(StateControlFailure::described("disk full", std::string("ENOSPC")));
    const std::string id = coordinator->submitRequest("r", 0, failing);
    ASSERT_TRUE(heard(failing, 1));
    EXPECT_EQ(failing->notices(), std::vector<std::string>{"failed:disk full"});
    ASSERT_TRUE(failing->error());
    // any_cast throws when the stored type differs, so this checks that the detail came through
    // with both its type and value.
    EXPECT_EQ(std::any_cast<std::string>(failing->error()->detail), "ENOSPC");
    // A failure from the work itself carries no coordinator error code, unlike the timeout
    // failure.
    EXPECT_FALSE(failing->error()->stateControlError);
    EXPECT_EQ(coordinator->getRequestState(id), RequestState::failed);
    EXPECT_FALSE(coordinator->cancelRequest(id));

    const auto next = request(false);
    coordinator->submitRequest("r", 0, next);
    ASSERT_TRUE(heard(next, 1));
    EXPECT_EQ(next->notices(), std::vector<std::string>{"completed:执行成功"});
}

TEST_F(ConcurrentRequestCoordinatorTest, ARequestWithoutASlotFor30SecondsTimesOut) {
    coordinator->setMaxConcurrentPerResourceForTesting(0);
    const auto blocker = request(true);
    const auto late = request(false);
    coordinator->submitRequest("r", 0, blocker);
    ASSERT_TRUE(until([&] { return blocker->executions() == 1; }));
    const std::string id = coordinator->submitRequest("r", 0, late);
    ASSERT_TRUE(waitingForSlot(1));

    // The deadline is submission plus 30000 ms and a waiter expires once the clock has reached it:
    // 29999 is still too early, and one more millisecond is enough.
    clock.advanceMillis(29999);
    platform::MainLoop::shared().drain();
    EXPECT_TRUE(late->notices().empty());
    EXPECT_EQ(coordinator->getRequestState(id), RequestState::pending);
    clock.advanceMillis(1);
    // Expiry passes from the clock through a global queue to the main loop, so the notice has to
    // be awaited after the advance.
    ASSERT_TRUE(heard(late, 1));
    EXPECT_EQ(late->notices(), std::vector<std::string>{"failed:请求超时"});
    EXPECT_EQ(late->error()->stateControlError, QORStateControlError::timeout);
    EXPECT_EQ(late->executions(), 0);
    EXPECT_EQ(coordinator->getRequestState(id), RequestState::failed);
    EXPECT_EQ(coordinator->getPendingRequestCount(), 0u);
}

TEST_F(ConcurrentRequestCoordinatorTest, ARequestWhoseCallbackIsGoneEndsCancelledWithoutRunning) {
    // A null callback is accepted. The request takes a slot first, and the worker then finds
    // nobody to run and marks it cancelled.
    const std::string id = coordinator->submitRequest("r", 0, nullptr);
    // No notice is sent in this case, so the state is the thing to wait for.
    ASSERT_TRUE(until([&] { return coordinator->getRequestState(id) == RequestState::cancelled; }));
    EXPECT_EQ(coordinator->getPendingRequestCount(), 0u);
    EXPECT_EQ(coordinator->getConcurrencyStatistics(), "总请求: 1, 活跃: 0, 等待: 0, 资源数: 1");
}

TEST_F(ConcurrentRequestCoordinatorTest, StatesStayUntilCleanupWhichSilencesRemovedRequests) {
    EXPECT_EQ(coordinator->getRequestState("req_never"), std::nullopt);
    const auto done = request(false);
    const std::string doneId = coordinator->submitRequest("r", 0, done);
    ASSERT_TRUE(heard(done, 1));
    EXPECT_EQ(coordinator->getRequestState(doneId), RequestState::completed);

    // Besides changing the limit, this forgets the slot of "r"; the record of the finished request
    // stays until cleanup.
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto running = request(true);
    const auto waiting = request(false);
    const std::string runningId = coordinator->submitRequest("s", 0, running);
    ASSERT_TRUE(until([&] { return running->executions() == 1; }));
    coordinator->submitRequest("s", 0, waiting);
    ASSERT_TRUE(waitingForSlot(1));
    // The cancellation notice is now posted, but this thread doesn't run the main loop before the
    // cleanup, so the notice job will find the record removed and stay silent.
    EXPECT_TRUE(coordinator->cancelRequest(runningId));

    coordinator->forceCleanup();
    EXPECT_EQ(coordinator->getConcurrencyStatistics(), "总请求: 0, 活跃: 0, 等待: 0, 资源数: 0");
    EXPECT_EQ(coordinator->getRequestState(doneId), std::nullopt);
    running->release();
    // The running work ends and frees its slot; the removed waiter never starts.
    EXPECT_EQ(clock.clock().pendingCount(), 0u);
    ASSERT_TRUE(until([&] { return running->finished() == 1; }));
    platform::MainLoop::shared().drain();
    EXPECT_TRUE(running->notices().empty());
    EXPECT_EQ(waiting->executions(), 0);
    EXPECT_TRUE(waiting->notices().empty());

    const auto fresh = request(false);
    // Gets a new slot for "s", so it need not wait for the removed work to give back the old one.
    // The limit of 1 survives the cleanup.
    coordinator->submitRequest("s", 0, fresh);
    ASSERT_TRUE(heard(fresh, 1));
}

TEST_F(ConcurrentRequestCoordinatorTest, DeadlockDetectionSwitchesAndStateDescriptions) {
    EXPECT_TRUE(coordinator->isDeadlockDetectionEnabled());
    coordinator->disableDeadlockDetection();
    EXPECT_FALSE(coordinator->isDeadlockDetectionEnabled());
    coordinator->enableDeadlockDetection();
    EXPECT_TRUE(coordinator->isDeadlockDetectionEnabled());

    std::vector<std::string> descriptions;
    std::vector<std::string_view> names;
    for (const RequestState state : allCases<RequestState>()) {
        descriptions.emplace_back(getDescription(state));
        names.push_back(toString(state));
    }
    // Compared as a list, so the order of the cases is checked along with their texts.
    EXPECT_EQ(descriptions, (std::vector<std::string>{"等待中", "进行中", "已完成", "失败", "已取消"}));
    EXPECT_EQ(names, (std::vector<std::string_view>{"pending", "inProgress", "completed", "failed", "cancelled"}));
    EXPECT_EQ(StateControlFailure::from(QORStateControlError::timeout).localizedDescription, "请求超时");
}

TEST_F(ConcurrentRequestCoordinatorTest, WaitersStartOldestFirstAsSlotsFreeAndHoldNoPoolThread) {
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto blocker = request(true);
    coordinator->submitRequest("r", 0, blocker);
    ASSERT_TRUE(until([&] { return blocker->executions() == 1; }));
    // Taken once the blocker runs, so the thread it occupies is already part of the baseline.
    const std::size_t threadsBefore = platform::WorkerPool::shared().threadCount();

    // With the blocker, 65 requests follow one another on the same slot. A runner handles 64 of
    // them and puts the last back in the ready queue, so the handover between runner jobs is
    // covered too.
    constexpr int kWaiters = 64;
    std::vector<std::shared_ptr<GatedRequest>> waiters;
    std::vector<std::string> ids;
    for (int i = 0; i < kWaiters; ++i) {
        // The first three are held so that their order can be watched one by one; the others
        // finish as soon as they get the slot.
        waiters.push_back(request(i < 3));
        ids.push_back(coordinator->submitRequest("r", i, waiters.back()));
    }
    EXPECT_EQ(coordinator->getPendingRequestCount(), static_cast<std::size_t>(kWaiters));
    // Waiting costs neither a thread nor a timer of its own.
    EXPECT_EQ(clock.clock().pendingCount(), 1u);
    // One blocked thread for each of the 64 waiters would go far beyond the allowance of 2.
    EXPECT_LE(platform::WorkerPool::shared().threadCount(), threadsBefore + 2);

    blocker->release();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(until([&] { return waiters[static_cast<std::size_t>(i)]->executions() == 1; })) << i;
        // The next waiter can't start before this one is released, so these checks don't depend on
        // timing. The largest index read is 3.
        EXPECT_EQ(waiters[static_cast<std::size_t>(i) + 1]->executions(), 0) << i;
        EXPECT_EQ(coordinator->getRequestState(ids[static_cast<std::size_t>(i) + 1]), RequestState::pending) << i;
        waiters[static_cast<std::size_t>(i)]->release();
    }
    for (const auto& waiter : waiters) ASSERT_TRUE(heard(waiter, 1));
    for (const auto& waiter : waiters) EXPECT_EQ(waiter->notices(), std::vector<std::string>{"completed:执行成功"});
    // Needs no wait: the slot is freed in the locked section that comes before the posting of the
    // last notice.
    EXPECT_EQ(coordinator->getResourceActiveRequestCount("r"), 0);
    EXPECT_EQ(clock.clock().pendingCount(), 0u);
}

// Each waiter has its own 30 s from its submission, although the resource keeps one timer; a cancelled or timed
// out waiter neither runs later nor keeps the others from their deadline.
TEST_F(ConcurrentRequestCoordinatorTest, EachWaiterTimesOutThirtySecondsAfterItsOwnSubmission) {
    struct Case {
        const char* name;
        bool cancelFirst;
    };
    for (const Case c : {Case{"all waiting", false}, Case{"first cancelled", true}}) {
        SCOPED_TRACE(c.name);
        // The second case reuses the resource id, so records and slots of the first are dropped
        // here.
        coordinator->forceCleanup();
        coordinator->setMaxConcurrentPerResourceForTesting(1);
        const auto blocker = request(true);
        coordinator->submitRequest("r", 0, blocker);
        ASSERT_TRUE(until([&] { return blocker->executions() == 1; }));
        const auto first = request(false);
        const auto second = request(false);
        const std::string firstId = coordinator->submitRequest("r", 0, first);
        // Puts the deadlines 10 s apart: the first waiter's falls at 30000 ms from the start of
        // the case, the second's at 40000.
        clock.advanceMillis(10000);
        const std::string secondId = coordinator->submitRequest("r", 0, second);
        if (c.cancelFirst) {
            // The second waiter keeps the queue from being empty, so the timer stays set for the
            // cancelled one's deadline. It fires there with nobody to fail and is set again for
            // 40000 ms.
            EXPECT_TRUE(coordinator->cancelRequest(firstId));
            ASSERT_TRUE(heard(first, 1));
        }

        // Brings the case to 29999 ms, one short of the first deadline; only a cancellation can
        // have been heard by then.
        clock.advanceMillis(19999);
        platform::MainLoop::shared().drain();
        EXPECT_EQ(first->notices().size(), c.cancelFirst ? 1u : 0u);
        clock.advanceMillis(1);
        if (!c.cancelFirst) {
            ASSERT_TRUE(heard(first, 1));
            EXPECT_EQ(coordinator->getRequestState(firstId), RequestState::failed);
        }
        // The timer that fell due hands its work to the pool, which sets it again for the second waiter; a manual
        // clock moved on before that would leave the new deadline behind it, never to fire.
        ASSERT_TRUE(until([&] { return clock.clock().pendingCount() == 1; }));
        EXPECT_EQ(coordinator->getRequestState(secondId), RequestState::pending);
        // From 30000 to 39999 ms, one short of the second deadline.
        clock.advanceMillis(9999);
        platform::MainLoop::shared().drain();
        EXPECT_TRUE(second->notices().empty());
        clock.advanceMillis(1);
        ASSERT_TRUE(heard(second, 1));
        EXPECT_EQ(second->notices(), std::vector<std::string>{"failed:请求超时"});
        EXPECT_EQ(first->notices(), std::vector<std::string>{c.cancelFirst ? "cancelled" : "failed:请求超时"});
        EXPECT_EQ(clock.clock().pendingCount(), 0u);

        // The slot stays the blocker's until it ends, then serves new requests only.
        blocker->release();
        ASSERT_TRUE(heard(blocker, 1));
        const auto after = request(false);
        // Completes only if the timed-out or cancelled waiters no longer stand in the queue or
        // hold the slot.
        coordinator->submitRequest("r", 0, after);
        ASSERT_TRUE(heard(after, 1));
        platform::MainLoop::shared().drain();
        EXPECT_EQ(first->executions(), 0);
        EXPECT_EQ(second->executions(), 0);
        EXPECT_EQ(first->notices().size(), 1u);
        EXPECT_EQ(second->notices().size(), 1u);
    }
}

TEST_F(ConcurrentRequestCoordinatorTest, AWaiterWhoseCallbackIsGoneWhenItsTurnComesPassesTheSlotOn) {
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto blocker = request(true);
    coordinator->submitRequest("r", 0, blocker);
    ASSERT_TRUE(until([&] { return blocker->executions() == 1; }));
    // Made directly instead of through request(), whose list would keep it alive.
    auto dropped = std::make_shared<GatedRequest>();
    const std::string droppedId = coordinator->submitRequest("r", 0, dropped);
    // Leaves the record in the queue with an expired weak pointer; this is noticed only when its
    // turn comes.
    dropped.reset();
    const auto after = request(false);
    coordinator->submitRequest("r", 0, after);

    // The slot passes from the blocker to the dropped request, which is marked cancelled without
    // running, and from there to the last one.
    blocker->release();
    ASSERT_TRUE(heard(after, 1));
    EXPECT_EQ(after->notices(), std::vector<std::string>{"completed:执行成功"});
    EXPECT_EQ(coordinator->getRequestState(droppedId), RequestState::cancelled);
    EXPECT_TRUE(until([&] { return coordinator->getResourceActiveRequestCount("r") == 0; }));
}

// Slots forgotten by a new limit still serve their requests; cleanup empties their queues too.
TEST_F(ConcurrentRequestCoordinatorTest, CleanupSilencesWaitersOfASlotForgottenByANewLimit) {
    coordinator->setMaxConcurrentPerResourceForTesting(1);
    const auto blocker = request(true);
    const auto waiting = request(false);
    coordinator->submitRequest("r", 0, blocker);
    ASSERT_TRUE(until([&] { return blocker->executions() == 1; }));
    coordinator->submitRequest("r", 0, waiting);
    // Only the map lets go of the slot; the records still share it, so the waiter remains queued
    // with its timer set.
    coordinator->setMaxConcurrentPerResourceForTesting(2);
    EXPECT_EQ(coordinator->getPendingRequestCount(), 1u);

    coordinator->forceCleanup();
    // The cleanup reached the forgotten slot through the waiting record and cancelled its timer.
    EXPECT_EQ(clock.clock().pendingCount(), 0u);
    blocker->release();
    ASSERT_TRUE(until([&] { return blocker->finished() == 1; }));
    // Moves past the removed waiter's deadline, where a timer left behind would have failed it.
    clock.advanceMillis(30000);
    const auto fresh = request(false);
    coordinator->submitRequest("r", 0, fresh);
    ASSERT_TRUE(heard(fresh, 1));
    platform::MainLoop::shared().drain();
    EXPECT_TRUE(blocker->notices().empty());
    EXPECT_EQ(waiting->executions(), 0);
    EXPECT_TRUE(waiting->notices().empty());
}

// Work that blocks holds neither the other requests given a slot nor the pool: every slot of every resource runs
// its request at once.
TEST_F(ConcurrentRequestCoordinatorTest, BlockingWorkOfManyResourcesRunsSideBySide) {
    constexpr int kResources = 12;
    ConcurrencyGauge gauge;
    std::vector<std::shared_ptr<GatedRequest>> held;
    for (int r = 0; r < kResources; ++r) {
        for (int i = 0; i < ConcurrentRequestCoordinator::kDefaultMaxConcurrentPerResource; ++i) {
            held.push_back(request(true, &gauge));
            coordinator->submitRequest("res" + std::to_string(r), i, held.back());
        }
    }
    // 12 resources with 3 slots each make 36 pieces of work blocked at the same moment. This is
    // reached only because a runner that leaves others in the ready queue sees to it that another
    // runner is queued before it starts its own work.
    ASSERT_TRUE(until([&] { return gauge.running == static_cast<int>(held.size()); })) << gauge.running;
    EXPECT_EQ(coordinator->getActiveRequestCount(), held.size());
    for (const auto& r : held) r->release();
    for (const auto& r : held) ASSERT_TRUE(heard(r, 1));
}

TEST_F(ConcurrentRequestCoordinatorTest, EightThreadsSubmittingAndCancellingEachRequestHearsOneNotice) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    constexpr int kResources = 10;
    // Sized once and never grown: the atomics make a gauge neither copyable nor movable, and the
    // requests keep pointers to the elements.
    std::vector<ConcurrencyGauge> gauges(kResources);
    // One list for each thread, so they can append without a lock. The lists also keep the
    // callbacks alive, which the coordinator doesn't.
    std::vector<std::vector<std::shared_ptr<GatedRequest>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Shifts the start by thread, so the threads meet on the same resources in
                // different steps; each resource gets 32 of the 320 requests.
                const int resource = (t + i) % kResources;
                auto r = std::make_shared<GatedRequest>(false, &gauges[static_cast<std::size_t>(resource)]);
                made[static_cast<std::size_t>(t)].push_back(r);
                const std::string id = coordinator->submitRequest("res" + std::to_string(resource), i, r);
                // Hits 8 requests of each thread. The request may be waiting, running or already
                // finished by now, in which case the call answers false; one notice is due either
                // way.
                if (i % 5 == 0) coordinator->cancelRequest(id);
                if (i % 9 == 0) (void)coordinator->getConcurrencyStatistics();
            }
        });
    }
    // After the joins the lists no longer change and can be read here without a lock.
    for (auto& thread : threads) thread.join();
    for (const auto& list : made) {
        for (const auto& r : list) {
            ASSERT_TRUE(heard(r, 1));
        }
    }
    // The waits above stop at the first notice, so a second one still in the loop has to be let
    // through before the exact count is checked.
    platform::MainLoop::shared().drain();
    for (const auto& list : made) {
        for (const auto& r : list) {
            EXPECT_EQ(r->notices().size(), 1u);
            EXPECT_TRUE(r->allOnMain());
        }
    }
    // An upper bound, since quick work need not ever fill all three slots.
    for (const auto& gauge : gauges) EXPECT_LE(gauge.highest.load(), 3);
    EXPECT_EQ(coordinator->getActiveRequestCount(), 0u);
    EXPECT_EQ(coordinator->getPendingRequestCount(), 0u);
}

}  // namespace
}  // namespace qor
