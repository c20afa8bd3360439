#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/CentralizedReportSystem.h"
#include "qor/reporting/ReportExecutorCallback.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using testkit::ManualClockAt;

struct CountingCallback : ReportExecutorCallback {
    std::atomic<int> succeeded{0};
    std::atomic<int> retried{0};
    // Retries of the events whose ids start with "target-": only the delayed retries touch those.
    std::atomic<int> targetRetried{0};
    void onEventSuccess(const std::shared_ptr<ReportEvent>&, const ReportExecutor::ReportResult&) override {
        ++succeeded;
    }
    void onEventFailed(const std::shared_ptr<ReportEvent>&, const ReportExecutor::ReportResult&) override {}
    void onEventRetried(const std::shared_ptr<ReportEvent>& event, const ReportExecutor::ReportResult&) override {
        ++retried;
        if (event->getEventId().starts_with("target-")) ++targetRetried;
    }
};

std::shared_ptr<ReportEvent> showEvent(const std::string& id, ReportEventStatus status = ReportEventStatus::pending) {
    return *ReportEvent::builder().setEventId(id).setEventType(ReportEventType::show).setStatus(status).build();
}

// Threads submit events through the pipeline, retry the same events at once and after a delay, and read them, all
// at the same time; delayed retries change their events on the global queue while the readers look at them.
TEST(ReportPipelineConcurrencyTest, SubmittingRetryingAndReadingAtOnce) {
    ManualClockAt clock;
    auto system = std::make_shared<CentralizedReportSystem>();
    system->initialize();
    auto config = std::make_shared<ReportConfigManager>();
    config->setMaxRetryCount(1000);
    auto executor = ReportExecutor::make(IgnoredContext{}, config);
    auto callback = std::make_shared<CountingCallback>();
    executor->setCallback(callback);
    executor->initialize();
    auto storage = std::make_shared<ReportStorage>(IgnoredContext{}, config);
    storage->initialize();

    // Shared by the pipeline and the immediate retries.
    std::vector<std::shared_ptr<ReportEvent>> shared;
    for (int i = 0; i < 16; ++i) shared.push_back(showEvent("shared-" + std::to_string(i)));
    // Only delayed retries change these, so each call makes exactly one attempt.
    std::vector<std::shared_ptr<ReportEvent>> targets;
    for (int i = 0; i < 8; ++i) targets.push_back(showEvent("target-" + std::to_string(i), ReportEventStatus::failed));
    for (const auto& e : targets) storage->storeEvent(e);

    constexpr int kRounds = 150;
    constexpr int kDelayedPerRetrier = 40;
    std::atomic<bool> reading{true};
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string n = std::to_string(t) + "-" + std::to_string(i);
                if (system->reportAdExposure("m", "a" + n, std::nullopt, "r" + n)) ++accepted;
                system->reportCustomEvent(ReportEventType::show, "c" + n,
                                          platform::JsonObject{{"ms", "m"}, {"o", std::to_string(i % 5)}});
                system->submitEvent(shared[static_cast<std::size_t>(i) % shared.size()]);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                executor->retryEvent(shared[static_cast<std::size_t>(i + t) % shared.size()], 0);
                if (i < kDelayedPerRetrier)
                    executor->retryEvent(targets[static_cast<std::size_t>(i) % targets.size()], 5 + i);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (reading.load()) {
                for (const auto& e : targets) {
                    (void)e->toJson();
                    (void)e->description();
                    (void)e->canRetry(3);
                }
                for (const auto& e : shared) (void)e->getStatus();
                (void)storage->getPendingEvents(4);
                (void)storage->getRetryableEvents(1000);
                (void)system->getSystemStats();
                (void)system->getDeduplicationStats();
            }
        });
    }

    // Let the writers finish, then fire the delayed retries while the readers keep reading.
    for (std::size_t i = 0; i < 6; ++i) threads[i].join();
    constexpr int kDelayed = 2 * kDelayedPerRetrier;
    for (int step = 0; step < 50; ++step) clock.advanceMillis(1);
    // The immediate retries count in `retried` too: wait for the delayed ones by their own events.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return callback->targetRetried.load() >= kDelayed; }));
    reading = false;
    for (std::size_t i = 6; i < threads.size(); ++i) threads[i].join();

    EXPECT_EQ(accepted.load(), 4 * kRounds);
    for (const auto& e : targets) {
        EXPECT_EQ(e->getRetryCount(), kDelayed / static_cast<int>(targets.size())) << e->getEventId();
        EXPECT_EQ(e->getStatus(), ReportEventStatus::success) << e->getEventId();
        EXPECT_GT(e->getLastRetryTime(), 0);
    }
    const auto stats = executor->getStats();
    EXPECT_EQ(stats.retryCount, callback->retried.load());
    EXPECT_EQ(stats.successCount, callback->succeeded.load());
    const ReportSystemStats systemStats = system->getSystemStats();
    EXPECT_EQ(systemStats.getTotalEvents(), 4 * kRounds);
    EXPECT_EQ(systemStats.getPendingEvents(), 0);
}

}  // namespace
}  // namespace qor
