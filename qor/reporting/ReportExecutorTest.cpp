/*
 * Runs the executor on a hand-driven clock, so a delayed retry comes due only when a test advances
 * time. The fixture wires a config, a stopped executor and a recording callback; a test calls
 * initialize() first when it needs events to be executed. Immediate work is checked straight after
 * the call, while delayed work lands on another thread and is awaited with runUntil() before
 * anything is asserted. The two table tests build a fresh executor for each row, so running state
 * and counters never carry over between rows.
 */
#include "qor/reporting/ReportExecutor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/ReportExecutorCallback.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using testkit::ManualClockAt;
using S = ReportEventStatus;

// Records the callbacks in order; delayed retries call it from a pool thread.
struct RecordingExecutorCallback : ReportExecutorCallback {
    // Mutable so that the const snapshot() can lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> calls;

    void onEventSuccess(const std::shared_ptr<ReportEvent>& event, const ReportExecutor::ReportResult&) override {
        add("success " + event->getEventId());
    }
    void onEventFailed(const std::shared_ptr<ReportEvent>& event, const ReportExecutor::ReportResult&) override {
        add("failed " + event->getEventId());
    }
    void onEventRetried(const std::shared_ptr<ReportEvent>& event,
                        const ReportExecutor::ReportResult& result) override {
        // The message is kept here because a retry is announced whether its attempt succeeded or
        // was refused, and only the text tells the two apart.
        add("retried " + event->getEventId() + " " + result.getMessage());
    }
    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy made under the lock, so a test can compare it while a pool thread is still
    // adding entries.
    std::vector<std::string> snapshot() const {
        std::lock_guard lock(mutex);
        return calls;
    }
};

std::shared_ptr<ReportEvent> clickEvent(const std::string& id) {
    // The builder's result is dereferenced unchecked, so pass only an id that it accepts.
    return *ReportEvent::builder().setEventId(id).setEventType(ReportEventType::click).build();
}

class ReportExecutorTest : public ::testing::Test {
protected:
    // Declared first, so the clock is in place before the executor is made and outlives it on
    // teardown.
    ManualClockAt clock_;
    std::shared_ptr<ReportConfigManager> config_ = std::make_shared<ReportConfigManager>();
    std::shared_ptr<ReportExecutor> executor_ = ReportExecutor::make(IgnoredContext{}, config_);
    std::shared_ptr<RecordingExecutorCallback> callback_ = std::make_shared<RecordingExecutorCallback>();

    // The executor holds its callback weakly; the fixture's own pointer is what keeps it alive
    // through the test.
    void SetUp() override { executor_->setCallback(callback_); }
};

TEST_F(ReportExecutorTest, RefusesAMissingEventAndAStoppedExecutorWithoutCounting) {
    const auto missing = executor_->executeEvent(nullptr);
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.getMessage(), "事件为空");
    EXPECT_EQ(missing.getErrorMessage(), "事件为空");

    const auto pending = clickEvent("p");
    // The executor was never initialized, which is enough for it to count as stopped.
    const auto stopped = executor_->executeEvent(pending);
    EXPECT_EQ(stopped.getMessage(), "执行器未运行");
    EXPECT_EQ(stopped.getResponseBody(), std::nullopt);
    EXPECT_EQ(pending->getStatus(), S::pending);

    // The batch itself succeeds although all three events are refused: the refusals show up as 0
    // and 3 in the batch result, while the executor's own failure counter stays at 0.
    const auto batch = executor_->executeEvents({clickEvent("a"), clickEvent("b"), clickEvent("c")});
    EXPECT_TRUE(batch.isSuccess());
    EXPECT_EQ(batch.getSuccessCount(), 0);
    EXPECT_EQ(batch.getFailureCount(), 3);
    EXPECT_EQ(executor_->getStats().successCount, 0);
    EXPECT_EQ(executor_->getStats().failureCount, 0);
    EXPECT_TRUE(callback_->snapshot().empty());
}

TEST_F(ReportExecutorTest, ExecutingMarksSuccessCountsAndTellsTheCallbackWhateverTheStatus) {
    executor_->initialize();
    const auto cancelled = clickEvent("c1");
    // Execution does not look at the earlier status, so even a cancelled event ends as success.
    cancelled->setStatus(S::cancelled);
    const auto result = executor_->executeEvent(cancelled);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(result.getMessage(), "成功");
    EXPECT_EQ(result.getResponseBody(), "OK");
    EXPECT_EQ(result.getErrorMessage(), std::nullopt);
    EXPECT_EQ(result.getTimestamp(), ManualClockAt::kStartMillis);
    EXPECT_EQ(cancelled->getStatus(), S::success);
    EXPECT_EQ(executor_->getStats().successCount, 1);
    EXPECT_EQ(callback_->snapshot(), std::vector<std::string>{"success c1"});

    // A null entry counts as one failure and does not stop the batch: 1 success + 1 failure = 2 in
    // total.
    const auto batch = executor_->executeEvents({clickEvent("a"), nullptr});
    EXPECT_EQ(batch.getSuccessCount(), 1);
    EXPECT_EQ(batch.getFailureCount(), 1);
    EXPECT_EQ(batch.getTotalCount(), 2);
}

TEST_F(ReportExecutorTest, ImmediateRetryCountsTheAttemptAndEndsInSuccess) {
    executor_->initialize();
    const auto pending = clickEvent("r1");
    // Moves time on so that the last retry time, start + 40, cannot be confused with the start
    // time.
    clock_.advanceMillis(40);
    executor_->retryEvent(pending, 0);
    EXPECT_EQ(pending->getRetryCount(), 1);
    EXPECT_EQ(pending->getLastRetryTime(), ManualClockAt::kStartMillis + 40);
    EXPECT_EQ(pending->getStatus(), S::success);
    EXPECT_EQ(executor_->getStats().retryCount, 1);
    EXPECT_EQ(executor_->getStats().successCount, 1);
    // The order matters: the retry executes the event first, which announces the success, and only
    // then reports the attempt with its result.
    EXPECT_EQ(callback_->snapshot(), (std::vector<std::string>{"success r1", "retried r1 成功"}));
}

TEST_F(ReportExecutorTest, RetryRefusalsTable) {
    struct Case {
        const char* name;
        S status;
        std::int64_t retryCount;
        bool running;
        std::int64_t maxRetryCount;
        S endStatus;
        std::int64_t endRetryCount;
    };
    for (const Case& c : {
             // The limit is exclusive: a count of 3 with a limit of 3 is refused, and a limit of 0
             // refuses even the first retry. A refused event becomes failed unless it already
             // succeeded or was cancelled; those two keep their status whether the executor runs
             // or not.
             Case{"at the limit", S::pending, 3, true, 3, S::failed, 3},
             Case{"limit zero", S::failed, 0, true, 0, S::failed, 0},
             Case{"succeeded", S::success, 0, true, 3, S::success, 0},
             Case{"cancelled", S::cancelled, 1, true, 3, S::cancelled, 1},
             Case{"succeeded, stopped", S::success, 0, false, 3, S::success, 0},
             Case{"cancelled, stopped", S::cancelled, 0, false, 3, S::cancelled, 0},
             Case{"failed, stopped", S::failed, 0, false, 3, S::failed, 0},
             Case{"expired, stopped", S::expired, 1, false, 3, S::failed, 1},
             Case{"pending, stopped", S::pending, 0, false, 3, S::failed, 0},
         }) {
        auto config = std::make_shared<ReportConfigManager>();
        config->setMaxRetryCount(c.maxRetryCount);
        auto executor = ReportExecutor::make(IgnoredContext{}, config);
        if (c.running) executor->initialize();
        const auto subject = clickEvent("e");
        subject->setStatus(c.status);
        subject->setRetryCount(c.retryCount);
        // With a delay of 0 an attempt would run inside this call, so the checks below would see
        // it at once.
        executor->retryEvent(subject, 0);
        EXPECT_EQ(subject->getStatus(), c.endStatus) << c.name;
        EXPECT_EQ(subject->getRetryCount(), c.endRetryCount) << c.name;
        // A refusal is not an attempt: neither counter moves, even though the event's status may
        // have changed.
        EXPECT_EQ(executor->getStats().retryCount, 0) << c.name;
        EXPECT_EQ(executor->getStats().successCount, 0) << c.name;
    }
}

TEST_F(ReportExecutorTest, DelayedRetryRunsOnTheGlobalQueueOnceTheClockGetsThere) {
    executor_->initialize();
    const auto later = clickEvent("later");
    executor_->retryEvent(later, 1000);
    // Scheduling leaves the retry count alone; it goes up when the attempt runs.
    EXPECT_EQ(later->getRetryCount(), 0);

    // One millisecond short of the delay, so nothing is due yet.
    clock_.advanceMillis(999);
    EXPECT_EQ(later->getRetryCount(), 0);
    EXPECT_EQ(later->getStatus(), S::pending);

    clock_.advanceMillis(1);
    // Advancing the clock only makes the attempt due; it runs on a pool thread. Its second
    // callback, the retried one, comes last, so two entries mean the event is ready to be checked.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return callback_->snapshot().size() == 2; }));
    EXPECT_EQ(later->getStatus(), S::success);
    EXPECT_EQ(later->getRetryCount(), 1);
    EXPECT_EQ(later->getLastRetryTime(), ManualClockAt::kStartMillis + 1000);
    EXPECT_EQ(executor_->getStats().retryCount, 1);
}

TEST_F(ReportExecutorTest, DelayedRetryOfAReleasedEventDoesNothing) {
    testkit::LogCapture log;
    executor_->initialize();
    auto released = clickEvent("released");
    executor_->retryEvent(released, 1000);
    // Drops the only strong reference, since the waiting retry holds the event weakly.
    released.reset();
    const auto kept = clickEvent("kept");
    executor_->retryEvent(kept, 2000);

    // The first step reaches the released event's 1000 ms, the second the kept event's 2000 ms.
    clock_.advanceMillis(1000);
    clock_.advanceMillis(1000);
    // The status changes before the callbacks and the log line arrive: wait for all of them.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
        return kept->getStatus() == S::success && callback_->snapshot().size() == 2 && log.messages().size() == 1;
    }));
    // Only the kept event's attempt is counted; the dropped one never started.
    EXPECT_EQ(executor_->getStats().retryCount, 1);
    EXPECT_EQ(callback_->snapshot(), (std::vector<std::string>{"success kept", "retried kept 成功"}));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"report retry dropped reason=event_released event=released"});
}

TEST_F(ReportExecutorTest, ADelayedAttemptThatFindsTheExecutorStoppedLeavesTheEventRetrying) {
    executor_->initialize();
    const auto subject = clickEvent("s");
    executor_->retryEvent(subject, 500);
    // Stopping after the retry was accepted does not withdraw it. The attempt still comes due and
    // finds out then.
    executor_->shutdown();
    clock_.advanceMillis(500);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return callback_->snapshot().size() == 1; }));
    // The refused attempt is announced as retried but never as a success. The event's count is
    // still 1, because the attempt is counted before its execution is refused.
    EXPECT_EQ(callback_->snapshot(), std::vector<std::string>{"retried s 执行器未运行"});
    EXPECT_EQ(subject->getStatus(), S::retrying);
    EXPECT_EQ(subject->getRetryCount(), 1);
}

// An executor made outside a shared pointer could never be held weakly, and its delayed retries would vanish.
static_assert(!std::is_constructible_v<ReportExecutor, IgnoredContext, std::shared_ptr<ReportConfigManager>>);

TEST_F(ReportExecutorTest, ADelayedRetryRunsOrIsReportedAsDropped) {
    // The flags say what happens between scheduling and the due time; the other fields are the
    // expected callbacks, log text and event state.
    struct Case {
        const char* name;
        bool stopExecutor;
        bool releaseExecutor;
        bool releaseEvent;
        std::vector<std::string> heard;
        std::optional<std::string> dropped;
        S endStatus;
        std::int64_t endRetryCount;
    };
    for (const Case& c : {
             // Stopping still lets the attempt run and be announced, whereas a release drops it
             // unannounced with its count at 0. When both objects are gone, the executor is the
             // one named as the reason.
             Case{"both kept", false, false, false, {"success e", "retried e 成功"}, std::nullopt, S::success, 1},
             Case{"executor stopped", true, false, false, {"retried e 执行器未运行"}, std::nullopt, S::retrying, 1},
             Case{"event released", false, false, true, {}, "reason=event_released event=e", S::pending, 0},
             Case{"executor released", false, true, false, {}, "reason=executor_released event=e", S::pending, 0},
             Case{"stopped and released", true, true, false, {}, "reason=executor_released event=e", S::pending, 0},
             Case{"both released", false, true, true, {}, "reason=executor_released event=e", S::pending, 0},
         }) {
        testkit::LogCapture log;
        auto executor = ReportExecutor::make(IgnoredContext{}, config_);
        // Held here as well, so it can still be read after the executor is released.
        auto callback = std::make_shared<RecordingExecutorCallback>();
        executor->setCallback(callback);
        executor->initialize();
        auto event = clickEvent("e");
        // Watches the event without keeping it alive, which would defeat the rows that release it.
        const std::weak_ptr<ReportEvent> watched = event;
        executor->retryEvent(event, 100);
        if (c.stopExecutor) executor->shutdown();
        if (c.releaseExecutor) executor.reset();
        if (c.releaseEvent) event.reset();

        clock_.advanceMillis(100);
        const auto settled = [&] {
            // Waits for whichever ending comes: the retried entry, which is the last thing an
            // attempt announces, or the warning of a drop. Waiting for the success entry alone
            // could end too early.
            const auto heard = callback->snapshot();
            return (!heard.empty() && heard.back().starts_with("retried")) ||
                   log.anyLineContains("report retry dropped");
        };
        ASSERT_TRUE(platform::MainLoop::shared().runUntil(settled)) << c.name;
        EXPECT_EQ(callback->snapshot(), c.heard) << c.name;
        std::vector<std::string> drops;
        for (const std::string& line : log.lines()) {
            // Keeps only the retry lines, so other logging cannot upset the count.
            if (line.find("[module=report][op=retry]") != std::string::npos) drops.push_back(line);
        }
        if (c.dropped) {
            ASSERT_EQ(drops.size(), 1u) << c.name;
            EXPECT_NE(drops[0].find("report retry dropped " + *c.dropped), std::string::npos) << drops[0];
        } else {
            EXPECT_TRUE(drops.empty()) << c.name;
        }
        // Empty in the rows that released the event, where no state is left to compare.
        if (const auto subject = watched.lock()) {
            EXPECT_EQ(subject->getStatus(), c.endStatus) << c.name;
            EXPECT_EQ(subject->getRetryCount(), c.endRetryCount) << c.name;
        }
    }
}

TEST(ReportExecutorRecordsTest, Descriptions) {
    ReportExecutor::ReportExecutorStats stats;
    // With no executions the rate is 0 rather than a division by zero.
    EXPECT_EQ(stats.getSuccessRate(), 0);
    EXPECT_EQ(stats.description(), "ReportExecutorStats{success=0, failure=0, retry=0, running=false, rate=0.00%}");
    // The rate is 3 / (3 + 1) = 0.75, printed as 75.00%; the 2 retries do not enter into it.
    stats = {.successCount = 3, .failureCount = 1, .retryCount = 2, .isRunning = true};
    EXPECT_EQ(stats.description(), "ReportExecutorStats{success=3, failure=1, retry=2, running=true, rate=75.00%}");

    // A missing error message becomes empty text.
    EXPECT_EQ(ReportExecutor::ReportResult::failure(std::nullopt).description(),
              "ReportResult{success=false, message=''}");
    EXPECT_EQ(ReportExecutor::ReportBatchResult::success(2, 1).description(),
              "ReportBatchResult{success=true, successCount=2, failureCount=1}");
    const auto failure = ReportExecutor::ReportBatchResult::failure("down");
    EXPECT_FALSE(failure.isSuccess());
    EXPECT_EQ(failure.getTotalCount(), 0);
    EXPECT_EQ(failure.getErrorMessage(), "down");
}

}  // namespace
}  // namespace qor
