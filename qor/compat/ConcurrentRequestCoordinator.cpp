#include "qor/compat/ConcurrentRequestCoordinator.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Semaphore.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/util/TimeUtils.h"

namespace qor {

using RequestState = ConcurrentRequestCoordinator::RequestState;

// One resource's concurrency limit and bookkeeping. Fields other than the semaphore are guarded by the
// coordinator's lock.
struct ConcurrentResourceSlot {
    ConcurrentResourceSlot(std::string id, int permits)
        : resourceId(std::move(id)), semaphore(permits), lastAccessTime(TimeUtils::millisecondsTimestamp()) {}

    const std::string resourceId;
    platform::Semaphore semaphore;
    std::int64_t activeRequests = 0;
    // Requests submitted and not yet started. Nothing looks them up by id, so a count (with each record's
    // `waiting` flag) keeps the figure without a second string-keyed tree.
    std::int64_t waitingRequests = 0;
    std::int64_t lastAccessTime;
};

// One submitted request. Fields other than `removed` are guarded by the coordinator's lock.
struct ConcurrentRequestRecord {
    std::string requestId;
    std::string resourceId;
    std::int64_t priority = 0;
    std::int64_t createTime = 0;
    std::weak_ptr<ConcurrentRequestCallback> callback;
    RequestState state = RequestState::pending;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::optional<std::string> result;
    std::optional<StateControlFailure> error;
    // Weak: the item holds the record, and the queue holds the item until it has run.
    std::weak_ptr<platform::WorkItem> workItem;
    std::shared_ptr<ConcurrentResourceSlot> slot;
    bool cancellationCallbackDelivered = false;
    // Counted in its slot's waitingRequests.
    bool waiting = true;
    // Set by forceCleanup(): from then on nothing about this request reaches its callback.
    std::atomic<bool> removed{false};
};

namespace {

bool concurrentRequestIsFinal(RequestState state) {
    return state == RequestState::completed || state == RequestState::failed || state == RequestState::cancelled;
}

// Caller holds the coordinator's lock.
void concurrentRequestStopsWaiting(ConcurrentRequestRecord& record) {
    if (!record.waiting) return;
    record.waiting = false;
    if (record.slot) --record.slot->waitingRequests;
}

// Posts a notice that is dropped if forceCleanup() removes the record before it runs. One closure per notice:
// the notice is not wrapped in a second function object first.
template <class Notice>
void concurrentRequestNotifyOnMain(const std::shared_ptr<ConcurrentRequestRecord>& record, Notice&& notice) {
    platform::DispatchQueue::main()->async([record, notice = std::forward<Notice>(notice)] {
        if (!record->removed.load()) notice();
    });
}

}  // namespace

ConcurrentRequestCoordinator& ConcurrentRequestCoordinator::getInstance() {
    // Never destroyed: workers may still be running while the process exits.
    static auto* instance = new std::shared_ptr<ConcurrentRequestCoordinator>(make());
    return **instance;
}

std::shared_ptr<ConcurrentRequestCoordinator> ConcurrentRequestCoordinator::make() {
    return std::shared_ptr<ConcurrentRequestCoordinator>(new ConcurrentRequestCoordinator());
}

std::string ConcurrentRequestCoordinator::submitRequest(std::string_view resourceId, std::int64_t priority,
                                                        const std::shared_ptr<ConcurrentRequestCallback>& callback) {
    const std::string resource(platform::text::trimmedView(resourceId));
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    // The first 8 characters of a random UUID's upper-case text are its first four bytes in hex; written
    // directly, in one allocation.
    const auto uuid = platform::Uuid::random();
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    char stamp[24];
    const auto stampEnd = std::to_chars(stamp, stamp + sizeof stamp, now).ptr;
    std::string requestId;
    requestId.reserve(4 + resource.size() + 1 + static_cast<std::size_t>(stampEnd - stamp) + 1 + 8);
    requestId.append("req_").append(resource).append(1, '_').append(stamp, stampEnd).append(1, '_');
    for (std::size_t i = 0; i < 4; ++i) {
        requestId.push_back(kHexDigits[uuid.bytes[i] >> 4]);
        requestId.push_back(kHexDigits[uuid.bytes[i] & 0xF]);
    }

    auto record = std::make_shared<ConcurrentRequestRecord>();
    record->requestId = requestId;
    record->resourceId = resource;
    record->priority = priority;
    record->createTime = now;
    record->callback = callback;

    // Made before taking the lock, which other workers wait for. The record's slot and (weak) callback are set
    // once, before the item is queued, so the worker reads them without the lock.
    const auto item = platform::WorkItem::make([weakSelf = weak_from_this(), record] {
        if (auto self = weakSelf.lock()) self->runWorker(record, record->slot, record->callback);
    });
    {
        std::lock_guard guard(lock_);
        auto& slot = resourceLocks_[resource];
        if (!slot) slot = std::make_shared<ConcurrentResourceSlot>(resource, std::max(defaultMaxConcurrentPerResource_, 1));
        ++slot->waitingRequests;
        record->slot = slot;
        record->workItem = item;
        allRequests_[requestId] = record;
    }
    platform::DispatchQueue::global()->async(item);
    return requestId;
}

void ConcurrentRequestCoordinator::runWorker(const std::shared_ptr<ConcurrentRequestRecord>& record,
                                             const std::shared_ptr<ConcurrentResourceSlot>& slot,
                                             const std::weak_ptr<ConcurrentRequestCallback>& weakCallback) {
    const auto callback = weakCallback.lock();
    bool cancelled = false;
    {
        std::lock_guard guard(lock_);
        if (record->removed.load()) return;
        if (!callback) {
            // Nobody is left to do the work or hear about it; the request must not count as waiting for ever.
            if (!concurrentRequestIsFinal(record->state)) {
                record->state = RequestState::cancelled;
                record->endTime = TimeUtils::millisecondsTimestamp();
                concurrentRequestStopsWaiting(*record);
            }
            return;
        }
        cancelled = record->state == RequestState::cancelled;
    }
    if (cancelled) {
        deliverCancellation(record, callback);
        return;
    }

    if (!slot->semaphore.waitFor(static_cast<double>(kRequestTimeoutMs) / 1000.0)) {
        fail(record, callback, StateControlFailure::from(QORStateControlError::timeout));
        return;
    }
    bool removed = false;
    {
        std::lock_guard guard(lock_);
        removed = record->removed.load();
        cancelled = record->state == RequestState::cancelled;
        if (!removed && !cancelled) {
            const std::int64_t now = TimeUtils::millisecondsTimestamp();
            record->state = RequestState::inProgress;
            record->startTime = now;
            concurrentRequestStopsWaiting(*record);
            ++slot->activeRequests;
            slot->lastAccessTime = now;
        }
    }
    if (removed || cancelled) {
        slot->semaphore.signal();
        if (cancelled) deliverCancellation(record, callback);
        return;
    }

    std::expected<void, StateControlFailure> outcome = [&] {
        // The host's work may wait on anything; the pool keeps other work moving meanwhile.
        platform::BlockingScope blocking;
        return callback->executeRequest();
    }();
    // The outcome and the slot's release share one locked section. The notice is posted before the permit goes
    // back, so the requests of a one-slot resource are told in the order they ran.
    enum class Notice { none, completed, failed, cancelled } notice = Notice::none;
    {
        std::lock_guard guard(lock_);
        const std::int64_t now = TimeUtils::millisecondsTimestamp();
        if (record->state == RequestState::cancelled) {
            if (markCancelledLocked(*record, now)) notice = Notice::cancelled;
        } else if (!concurrentRequestIsFinal(record->state)) {
            record->endTime = now;
            if (outcome) {
                record->state = RequestState::completed;
                record->result = std::string(kCompletedResult);
                notice = Notice::completed;
            } else {
                record->state = RequestState::failed;
                record->error = outcome.error();
                notice = Notice::failed;
            }
        }
        slot->activeRequests = std::max<std::int64_t>(slot->activeRequests - 1, 0);
        slot->lastAccessTime = now;
    }
    switch (notice) {
        case Notice::completed:
            concurrentRequestNotifyOnMain(record, [callback] { callback->onRequestCompleted(std::string(kCompletedResult)); });
            break;
        case Notice::failed:
            concurrentRequestNotifyOnMain(record, [callback, error = std::move(outcome.error())] { callback->onRequestFailed(error); });
            break;
        case Notice::cancelled:
            concurrentRequestNotifyOnMain(record, [callback] { callback->onRequestCancelled(); });
            break;
        case Notice::none:
            break;
    }
    slot->semaphore.signal();
}

bool ConcurrentRequestCoordinator::markCancelledLocked(ConcurrentRequestRecord& record) {
    return markCancelledLocked(record, TimeUtils::millisecondsTimestamp());
}

bool ConcurrentRequestCoordinator::markCancelledLocked(ConcurrentRequestRecord& record, std::int64_t now) {
    record.state = RequestState::cancelled;
    record.endTime = now;
    if (record.cancellationCallbackDelivered) return false;
    record.cancellationCallbackDelivered = true;
    return true;
}

void ConcurrentRequestCoordinator::fail(const std::shared_ptr<ConcurrentRequestRecord>& record,
                                        const std::shared_ptr<ConcurrentRequestCallback>& callback,
                                        StateControlFailure error) {
    enum class Notice { none, failed, cancelled } notice = Notice::none;
    {
        std::lock_guard guard(lock_);
        if (record->state == RequestState::cancelled) {
            if (markCancelledLocked(*record)) notice = Notice::cancelled;
        } else if (!concurrentRequestIsFinal(record->state)) {
            record->state = RequestState::failed;
            record->error = error;
            record->endTime = TimeUtils::millisecondsTimestamp();
            // A request that never got a slot stops waiting for one.
            concurrentRequestStopsWaiting(*record);
            notice = Notice::failed;
        }
    }
    if (notice == Notice::failed) {
        concurrentRequestNotifyOnMain(record, [callback, error = std::move(error)] { callback->onRequestFailed(error); });
    } else if (notice == Notice::cancelled) {
        concurrentRequestNotifyOnMain(record, [callback] { callback->onRequestCancelled(); });
    }
}

void ConcurrentRequestCoordinator::deliverCancellation(const std::shared_ptr<ConcurrentRequestRecord>& record,
                                                       const std::shared_ptr<ConcurrentRequestCallback>& callback) {
    bool owed = false;
    {
        std::lock_guard guard(lock_);
        owed = markCancelledLocked(*record);
    }
    if (owed) concurrentRequestNotifyOnMain(record, [callback] { callback->onRequestCancelled(); });
}

bool ConcurrentRequestCoordinator::cancelRequest(std::string_view requestId) {
    std::shared_ptr<ConcurrentRequestRecord> record;
    std::shared_ptr<ConcurrentRequestCallback> callback;
    bool owed = false;
    {
        std::lock_guard guard(lock_);
        const auto it = allRequests_.find(requestId);
        if (it == allRequests_.end() || concurrentRequestIsFinal(it->second->state)) return false;
        record = it->second;
        owed = markCancelledLocked(*record);
        if (auto item = record->workItem.lock()) item->cancel();
        concurrentRequestStopsWaiting(*record);
        callback = record->callback.lock();
    }
    if (owed && callback) concurrentRequestNotifyOnMain(record, [callback] { callback->onRequestCancelled(); });
    return true;
}

std::optional<RequestState> ConcurrentRequestCoordinator::getRequestState(std::string_view requestId) const {
    std::lock_guard guard(lock_);
    const auto it = allRequests_.find(requestId);
    if (it == allRequests_.end()) return std::nullopt;
    return it->second->state;
}

std::size_t ConcurrentRequestCoordinator::getActiveRequestCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::ranges::count_if(
        allRequests_, [](const auto& entry) { return entry.second->state == RequestState::inProgress; }));
}

std::size_t ConcurrentRequestCoordinator::getPendingRequestCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::ranges::count_if(
        allRequests_, [](const auto& entry) { return entry.second->state == RequestState::pending; }));
}

std::int64_t ConcurrentRequestCoordinator::getResourceActiveRequestCount(std::string_view resourceId) const {
    std::lock_guard guard(lock_);
    const auto it = resourceLocks_.find(resourceId);
    return it == resourceLocks_.end() ? 0 : it->second->activeRequests;
}

std::string ConcurrentRequestCoordinator::getConcurrencyStatistics() const {
    std::size_t active = 0;
    std::size_t pending = 0;
    std::size_t total = 0;
    std::size_t resources = 0;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, record] : allRequests_) {
            if (record->state == RequestState::inProgress) ++active;
            if (record->state == RequestState::pending) ++pending;
        }
        total = allRequests_.size();
        resources = resourceLocks_.size();
    }
    return "总请求: " + std::to_string(total) + ", 活跃: " + std::to_string(active) + ", 等待: " +
           std::to_string(pending) + ", 资源数: " + std::to_string(resources);
}

void ConcurrentRequestCoordinator::forceCleanup() {
    std::map<std::string, std::shared_ptr<ConcurrentRequestRecord>, std::less<>> requests;
    std::map<std::string, std::shared_ptr<ConcurrentResourceSlot>, std::less<>> slots;
    std::lock_guard guard(lock_);
    for (const auto& [id, record] : allRequests_) {
        record->removed.store(true);
        if (auto item = record->workItem.lock()) item->cancel();
    }
    // Released after the lock.
    requests.swap(allRequests_);
    slots.swap(resourceLocks_);
}

void ConcurrentRequestCoordinator::enableDeadlockDetection() {
    std::lock_guard guard(lock_);
    deadlockDetectionEnabled_ = true;
}

void ConcurrentRequestCoordinator::disableDeadlockDetection() {
    std::lock_guard guard(lock_);
    deadlockDetectionEnabled_ = false;
}

bool ConcurrentRequestCoordinator::isDeadlockDetectionEnabled() const {
    std::lock_guard guard(lock_);
    return deadlockDetectionEnabled_;
}

void ConcurrentRequestCoordinator::setMaxConcurrentPerResourceForTesting(int maxConcurrent) {
    std::map<std::string, std::shared_ptr<ConcurrentResourceSlot>, std::less<>> slots;
    std::lock_guard guard(lock_);
    defaultMaxConcurrentPerResource_ = std::max(maxConcurrent, 1);
    slots.swap(resourceLocks_);
}

}  // namespace qor
