// Public: limits how many requests run at once against one resource.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/compat/QORStateControlError.h"
#include "qor/platform/Owned.h"

namespace qor {

// The work of one request and the receiver of its outcome. executeRequest() runs on a worker thread of the
// global queue and may block; exactly one of the three notices follows, on the main thread.
class ConcurrentRequestCallback {
public:
    virtual ~ConcurrentRequestCallback() = default;
    virtual std::expected<void, StateControlFailure> executeRequest() = 0;
    virtual void onRequestCompleted(const std::string& result) = 0;
    virtual void onRequestFailed(const StateControlFailure& error) = 0;
    virtual void onRequestCancelled() = 0;
};

struct ConcurrentRequestRecord;
struct ConcurrentResourceSlot;

// Limits how many requests run at once against one resource (3 by default). A submitted request waits in its
// resource's queue for a free slot, oldest first, at most 30 s (then it fails with QORStateControlError::timeout),
// runs the callback's work on a pool worker and reports completed, failed or cancelled to the callback (held
// weakly) on the main thread, once. Requests may be cancelled while they wait or run; a running one is never
// interrupted. Records stay queryable until forceCleanup(). Any thread may call.
class ConcurrentRequestCoordinator : public std::enable_shared_from_this<ConcurrentRequestCoordinator> {
public:
    ~ConcurrentRequestCoordinator();
    enum class RequestState { pending, inProgress, completed, failed, cancelled };

    static constexpr int kDefaultMaxConcurrentPerResource = 3;
    static constexpr std::int64_t kRequestTimeoutMs = 30000;
    static constexpr std::string_view kCompletedResult = "执行成功";

    static ConcurrentRequestCoordinator& getInstance();
    // A coordinator of its own, apart from the process-wide one.
    static std::shared_ptr<ConcurrentRequestCoordinator> make();

    ConcurrentRequestCoordinator(const ConcurrentRequestCoordinator&) = delete;
    ConcurrentRequestCoordinator& operator=(const ConcurrentRequestCoordinator&) = delete;

    // "req_<trimmed resource id>_<now ms>_<8 upper-case hex digits>". The priority is recorded only. A request
    // whose callback is gone when its work would start ends cancelled without a notice.
    std::string submitRequest(std::string_view resourceId, std::int64_t priority,
                              const std::shared_ptr<ConcurrentRequestCallback>& callback);

    // True when a pending or running request was cancelled; its callback then hears only onRequestCancelled().
    bool cancelRequest(std::string_view requestId);
    std::optional<RequestState> getRequestState(std::string_view requestId) const;
    std::size_t getActiveRequestCount() const;
    std::size_t getPendingRequestCount() const;
    // The slot's running requests; the id is looked up as given (untrimmed).
    std::int64_t getResourceActiveRequestCount(std::string_view resourceId) const;
    // "总请求: n, 活跃: n, 等待: n, 资源数: n".
    std::string getConcurrencyStatistics() const;

    // Forgets every request and slot without calling back: waiting work never runs, and no outcome of a removed
    // request reaches its callback afterwards. Running work finishes and gives its slot back.
    void forceCleanup();

    void enableDeadlockDetection();
    void disableDeadlockDetection();
    bool isDeadlockDetectionEnabled() const;
    // Slots created from now on take max(value, 1) requests at once; existing slots are forgotten.
    void setMaxConcurrentPerResourceForTesting(int maxConcurrent);

private:
    ConcurrentRequestCoordinator();

    // Requests that hold a slot wait in `ready_` for a runner job on the pool; one such job at a time is queued
    // and not yet running (`runnerPending_`), and each runner that takes a request while others wait queues the
    // next, so every ready request starts as soon as the pool runs a job for it.
    // Caller holds the lock. Answers whether a runner job must be submitted.
    bool readyLocked(std::shared_ptr<ConcurrentRequestRecord> record);
    static void submitRunner(std::shared_ptr<ConcurrentRequestCoordinator> owner);
    std::shared_ptr<ConcurrentRequestRecord> takeReady(const std::shared_ptr<ConcurrentRequestCoordinator>& owner,
                                                       bool runnerStarts);
    // A runner job; `owner` is this coordinator, kept alive meanwhile.
    void runReady(const std::shared_ptr<ConcurrentRequestCoordinator>& owner);
    // Runs one request's work and settles its outcome; answers the request its slot passed to, if any.
    std::shared_ptr<ConcurrentRequestRecord> runRequest(std::shared_ptr<ConcurrentRequestRecord> record);
    // Caller holds the lock. Gives a finished request's slot to the oldest waiter of its resource (returned, for
    // the caller to run next) or frees it.
    std::shared_ptr<ConcurrentRequestRecord> releaseSlotLocked(ConcurrentResourceSlot& slot, std::int64_t nowMs);
    // Fails the waiters of the slot whose time for a slot ran out.
    void expireWaiters(const std::shared_ptr<ConcurrentResourceSlot>& slot, std::uint64_t timerGeneration);
    // Caller holds the lock. Sets the slot's timer for its earliest waiting deadline unless one is set already.
    void armTimerLocked(const std::shared_ptr<ConcurrentResourceSlot>& slot);

    // Looked up far less often than inserted; the standard string hash keeps each key's hash for rehashing.
    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
    bool deadlockDetectionEnabled_ = true;
    int defaultMaxConcurrentPerResource_ = kDefaultMaxConcurrentPerResource;
};

struct ConcurrentRequestStateRow {
    ConcurrentRequestCoordinator::RequestState value;
    std::string_view name;
    std::string_view description;
};

template <>
struct EnumNames<ConcurrentRequestCoordinator::RequestState> {
    using S = ConcurrentRequestCoordinator::RequestState;
    static constexpr std::array<ConcurrentRequestStateRow, 5> table{{
        {S::pending, "pending", "等待中"},
        {S::inProgress, "inProgress", "进行中"},
        {S::completed, "completed", "已完成"},
        {S::failed, "failed", "失败"},
        {S::cancelled, "cancelled", "已取消"},
    }};
};

// "等待中", "进行中", "已完成", "失败", "已取消".
std::string_view getDescription(ConcurrentRequestCoordinator::RequestState state);

}  // namespace qor
