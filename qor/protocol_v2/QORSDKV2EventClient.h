// Internal: reports ad events to the service in second-generation batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/NetworkError.h"
#include "qor/base/QORAdType.h"
#include "qor/base/QORConfigurationProvider.h"
#include "qor/network/HTTPClient.h"
#include "qor/platform/url/URL.h"
#include "qor/protocol_v2/QORSDKV2PendingEvent.h"
#include "qor/protocol_v2/QORSDKV2Session.h"
#include "qor/reporting/ReportEventType.h"

namespace qor::platform {
class Clock;
}

namespace qor {

struct Bid;
struct QORConfiguration;

// Reports ad events to the service in batches over "/sdk/v2/events/batch" (or the endpoint the init exchange
// announced): it gathers events for a second, sends at once when 20 are waiting, sends a failed batch at most
// three times (pauses of 200 and 400 ms) and resends only the events the service asks for. Undeliverable events
// are dropped quietly; nothing is persisted, logged or reported to the host.
//
// No thread waits for a batch: each is a task that hands its end on (Task::runHandingOn), its sends are started
// transfers and its pauses and the delayed flush are jobs on the clock, so a burst of events costs transfers, not
// workers. The queue and the delayed-flush timer live under one lock that is never held across a send or a
// pause, so while one batch waits for the network, events are queued and other batches go out. Owned by a
// shared_ptr (make()): a delayed flush holds the client weakly, a batch being delivered strongly.
class QORSDKV2EventClient : public std::enable_shared_from_this<QORSDKV2EventClient> {
public:
    using ConfigProvider = QORConfigurationProvider;
    // Runs `resume` once the given nanoseconds have passed, without holding a thread; early when the task it is
    // called under is cancelled (the batch then sees the cancellation and is dropped).
    using RetrySleeper = std::function<void(std::uint64_t nanoseconds, std::function<void()> resume)>;

    static constexpr std::size_t kBatchSize = 100;
    static constexpr std::size_t kImmediateFlushCount = 20;
    static constexpr std::int64_t kFlushDelayNanoseconds = 1'000'000'000;
    static constexpr int kMaxAttempts = 3;
    static constexpr std::uint64_t kRetryBaseDelayNanoseconds = 200'000'000;

    static std::shared_ptr<QORSDKV2EventClient> make(ConfigProvider configProvider,
                                                     std::shared_ptr<HTTPClient> httpClient,
                                                     RetrySleeper retrySleeper = defaultRetrySleeper());
    // A job that long on the installed clock, run on the global queue; cancelling the task runs it at once.
    static RetrySleeper defaultRetrySleeper();

    QORSDKV2EventClient(ConfigProvider configProvider, std::shared_ptr<HTTPClient> httpClient,
                        RetrySleeper retrySleeper);
    ~QORSDKV2EventClient();
    QORSDKV2EventClient(const QORSDKV2EventClient&) = delete;
    QORSDKV2EventClient& operator=(const QORSDKV2EventClient&) = delete;

    // Queues one report event; returns at once. Types without a protocol code (open, win, loss) and events with
    // an empty trace or placement id are not queued. The first event of a quiet period schedules a flush 1 s
    // later; the 20th waiting event sends the queue at once.
    void enqueue(ReportEventType eventType, const Bid* bid, const std::string& requestId, const std::string& traceId,
                 const std::string& placementId, QORAdType adType);

    // The first 100 waiting events, removed from the queue.
    std::vector<QORSDKV2PendingEvent> takeBatch();
    // One delivery attempt (attempt 1 is the first send) and, when it fails in a retryable way, the pauses and
    // later attempts, as steps of the current task (a fresh one outside tasks). Returns once the attempt is
    // started; `done` runs once, where the last step ends, when the events are delivered or dropped.
    void send(std::vector<QORSDKV2PendingEvent> events, int attempt, std::function<void()> done = {});
    // The pause after attempt `attempt` failed, then the next attempt; drops the events after the third send or
    // when the task is cancelled during the pause.
    void retry(std::vector<QORSDKV2PendingEvent> events, int attempt, std::function<void()> done = {});

    // The announced endpoint when it is an https URL with a host (and no user, password or fragment) or a plain
    // absolute path joined to the base URL; otherwise the base URL with "/sdk/v2/events/batch".
    static std::expected<platform::URL, NetworkError> makeEventsURL(const QORConfiguration& configuration,
                                                                    const QORSDKV2Session& session);

    // Drops the queue without sending it and cancels a scheduled flush. Batches already taken are not recalled.
    void cancelAll();

    std::size_t pendingCount() const;
    bool hasScheduledFlush() const;

private:
    struct ScheduledFlush {
        std::shared_ptr<platform::Clock> clock;
        std::uint64_t timer = 0;
    };

    void runDelayedFlush(std::uint64_t flushId);
    std::vector<QORSDKV2PendingEvent> takeBatchLocked();
    void cancelFlushLocked();
    // Delivers `batch` on a task of its own that ends when the batch is delivered or dropped.
    void startDelivery(std::vector<QORSDKV2PendingEvent> batch);
    void answered(std::vector<QORSDKV2PendingEvent> events, int attempt, HTTPResult response,
                  std::function<void()> done);

    ConfigProvider configProvider_;
    std::shared_ptr<HTTPClient> httpClient_;
    RetrySleeper retrySleeper_;

    mutable std::mutex lock_;
    std::vector<QORSDKV2PendingEvent> pending_;
    std::optional<ScheduledFlush> flush_;
    // Tells a delayed flush whether it is still the scheduled one.
    std::uint64_t flushId_ = 0;
};

}  // namespace qor
