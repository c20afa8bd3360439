#include "qor/compat/ConcurrentRequestCoordinator.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"

// A request waiting for a slot is an entry in its resource's queue, not a pool worker blocked on a semaphore:
// a burst of waiting requests then costs no threads. A finishing request hands its slot straight to the oldest
// waiter, and one clock timer per resource, set for the earliest waiting deadline, fails the waiters whose 30 s
// ran out.

namespace qor {

std::string_view getDescription(ConcurrentRequestCoordinator::RequestState state) { return enumRow(state).description; }

namespace {
using RequestMap = std::unordered_map<std::string, std::shared_ptr<ConcurrentRequestRecord>>;
}  // namespace

struct ConcurrentRequestCoordinator::State {
    std::mutex lock_;
    RequestMap allRequests_;
    std::deque<std::shared_ptr<ConcurrentRequestRecord>> ready_;
    bool runnerPending_ = false;
    std::map<std::string, std::shared_ptr<ConcurrentResourceSlot>, std::less<>> resourceLocks_;
};

ConcurrentRequestCoordinator::ConcurrentRequestCoordinator() : state_(std::make_unique<State>()) {}
ConcurrentRequestCoordinator::~ConcurrentRequestCoordinator() = default;

using RequestState = ConcurrentRequestCoordinator::RequestState;
using platform::Clock;

// One resource's concurrency limit and bookkeeping, guarded by the coordinator's lock.
struct ConcurrentResourceSlot {
    ConcurrentResourceSlot(std::string_view id, std::int64_t limit, std::int64_t nowMs)
        : resourceId(id), permits(limit), lastAccessTime(nowMs) {}

    const std::string resourceId;
    const std::int64_t permits;
    // Slots taken: started requests, cancelled ones included until their work ends.
    std::int64_t activeRequests = 0;
    std::int64_t lastAccessTime;
    // Requests waiting for a slot, oldest first.
    std::deque<std::shared_ptr<ConcurrentRequestRecord>> waiting;
    // The timer set for the earliest waiting deadline, on the clock it was set on. The generation tells a
    // firing of the current timer from one that was dropped after it had fired.
    std::shared_ptr<Clock> timerClock;
    Clock::TimerId timer = 0;
    std::uint64_t timerGeneration = 0;
};

// One submitted request. Fields are guarded by the coordinator's lock unless said otherwise.
struct ConcurrentRequestRecord {
    // Set before the record is shared, then only read.
    std::shared_ptr<ConcurrentResourceSlot> slot;
    std::weak_ptr<ConcurrentRequestCallback> callback;
    std::int64_t priority = 0;
    std::int64_t createTime = 0;

    RequestState state = RequestState::pending;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::optional<std::string> result;
    // Written once with the failed state, then only read (also by the notice on the main thread).
    std::optional<StateControlFailure> error;
    bool cancellationCallbackDelivered = false;
    bool queued = false;
    // Uptime on the clock of the submission by which a waiting request must have a slot.
    std::int64_t deadlineNanos = 0;
    // Set by forceCleanup(): from then on nothing about this request reaches its callback.
    std::atomic<bool> removed{false};
    // Set with the cancelled state and by forceCleanup(), so that a request given a slot sees without the lock
    // that its work must not start.
    std::atomic<bool> stopped{false};

    // The notice job captures only a plain pointer, so std::function keeps it inline; the record holds what the
    // job needs alive until the job takes it.
    std::shared_ptr<ConcurrentRequestRecord> noticeSelf;
    std::shared_ptr<ConcurrentRequestCallback> noticeTarget;
};

namespace {

enum class Notice : std::uint8_t { none, completed, failed, cancelled };

bool concurrentRequestIsFinal(RequestState state) {
    return state == RequestState::completed || state == RequestState::failed || state == RequestState::cancelled;
}

std::int64_t concurrentRequestNowMs(const Clock& clock) {
    return platform::text::saturatingInt64(clock.now().secondsSince1970 * 1000.0);
}

std::int64_t concurrentRequestNowMs() { return concurrentRequestNowMs(*Clock::current()); }

// Caller holds the lock. Marks the record cancelled and answers whether its one notice is still owed.
bool concurrentRequestMarkCancelled(ConcurrentRequestRecord& record, std::int64_t nowMs) {
    record.state = RequestState::cancelled;
    record.endTime = nowMs;
    return !std::exchange(record.cancellationCallbackDelivered, true);
}

// Caller holds the lock.
void concurrentRequestDisarm(ConcurrentResourceSlot& slot) {
    if (!slot.timerClock) return;
    slot.timerClock->cancel(slot.timer);
    slot.timerClock.reset();
}

// Called after unlocking, once the locked section has handed the record and its callback to `noticeSelf` and
// `noticeTarget`: tells the callback on the main thread unless forceCleanup() removes the record first.
void concurrentRequestPost(ConcurrentRequestRecord* record, Notice notice) {
    platform::MainLoop::shared().post([record, notice] {
        const auto self = std::move(record->noticeSelf);
        const auto callback = std::move(record->noticeTarget);
        if (record->removed.load(std::memory_order_acquire)) return;
        switch (notice) {
            case Notice::completed:
                callback->onRequestCompleted(std::string(ConcurrentRequestCoordinator::kCompletedResult));
                break;
            case Notice::failed: callback->onRequestFailed(*record->error); break;
            case Notice::cancelled: callback->onRequestCancelled(); break;
            case Notice::none: break;
        }
    });
}

// The outcome notices of one locked section, posted after unlocking in the order they were decided.
class PendingNotices {
public:
    // Caller holds the lock.
    void add(const std::shared_ptr<ConcurrentRequestRecord>& record,
             std::shared_ptr<ConcurrentRequestCallback> callback, Notice notice) {
        if (!callback || notice == Notice::none) return;
        record->noticeSelf = record;
        record->noticeTarget = std::move(callback);
        notices_.emplace_back(record.get(), notice);
    }
    void post() {
        for (const auto& [record, notice] : notices_) concurrentRequestPost(record, notice);
    }

private:
    std::vector<std::pair<ConcurrentRequestRecord*, Notice>> notices_;
};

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
    const std::string_view resource = platform::text::trimmedView(resourceId);
    const auto clock = Clock::current();
    const std::int64_t now = concurrentRequestNowMs(*clock);

    // The first 8 characters of a random UUID's upper-case text are its first four bytes in hex.
    const auto uuid = platform::Uuid::random();
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    char stamp[24];
    const auto stampEnd = std::to_chars(stamp, stamp + sizeof stamp, now).ptr;
    const auto stampSize = static_cast<std::size_t>(stampEnd - stamp);
    std::string requestId;
    requestId.resize_and_overwrite(4 + resource.size() + 1 + stampSize + 1 + 8, [&](char* out, std::size_t size) {
        out = std::copy_n("req_", 4, out);
        out = std::copy_n(resource.data(), resource.size(), out);
        *out++ = '_';
        out = std::copy_n(stamp, stampSize, out);
        *out++ = '_';
        for (std::size_t i = 0; i < 4; ++i) {
            *out++ = kHexDigits[uuid.bytes[i] >> 4];
            *out++ = kHexDigits[uuid.bytes[i] & 0xF];
        }
        return size;
    });

    auto record = std::make_shared<ConcurrentRequestRecord>();
    record->priority = priority;
    record->createTime = now;
    record->callback = callback;

    bool submitRunnerNow = false;
    {
        std::lock_guard guard(state_->lock_);
        auto it = state_->resourceLocks_.find(resource);
        if (it == state_->resourceLocks_.end()) {
            it = state_->resourceLocks_
                     .emplace(std::string(resource), std::make_shared<ConcurrentResourceSlot>(
                                                         resource, std::max(defaultMaxConcurrentPerResource_, 1), now))
                     .first;
        }
        const auto& slot = it->second;
        record->slot = slot;
        state_->allRequests_.insert_or_assign(requestId, record);
        if (slot->activeRequests < slot->permits) {
            ++slot->activeRequests;
            slot->lastAccessTime = now;
            record->state = RequestState::inProgress;
            record->startTime = now;
            submitRunnerNow = readyLocked(record);
        } else {
            record->queued = true;
            record->deadlineNanos = clock->deadlineAfter(static_cast<double>(kRequestTimeoutMs) / 1000.0);
            slot->waiting.push_back(record);
            armTimerLocked(slot);
        }
    }
    if (submitRunnerNow) submitRunner(shared_from_this());
    return requestId;
}

bool ConcurrentRequestCoordinator::readyLocked(std::shared_ptr<ConcurrentRequestRecord> record) {
    state_->ready_.push_back(std::move(record));
    return !std::exchange(state_->runnerPending_, true);
}

void ConcurrentRequestCoordinator::submitRunner(std::shared_ptr<ConcurrentRequestCoordinator> owner) {
    platform::WorkerPool::shared().submit([owner = std::move(owner)] { owner->runReady(owner); });
}

std::shared_ptr<ConcurrentRequestRecord> ConcurrentRequestCoordinator::takeReady(
    const std::shared_ptr<ConcurrentRequestCoordinator>& owner, bool runnerStarts) {
    std::shared_ptr<ConcurrentRequestRecord> record;
    bool fanOut = false;
    {
        std::lock_guard guard(state_->lock_);
        if (runnerStarts) state_->runnerPending_ = false;
        if (state_->ready_.empty()) return nullptr;
        record = std::move(state_->ready_.front());
        state_->ready_.pop_front();
        // The others must not wait for this one's work.
        if (!state_->ready_.empty() && !state_->runnerPending_) fanOut = state_->runnerPending_ = true;
    }
    if (fanOut) submitRunner(owner);
    return record;
}

void ConcurrentRequestCoordinator::runReady(const std::shared_ptr<ConcurrentRequestCoordinator>& owner) {
    // The host's work may wait on anything; the pool keeps other work moving meanwhile.
    platform::BlockingScope blocking;
    // A runner goes on with the request its slot passes to, then with any request that became ready meanwhile,
    // without waking another thread; after a batch it goes back to the pool so that other work gets its turn.
    constexpr int kBatch = 64;
    auto record = takeReady(owner, true);
    for (int ran = 0; record; ++ran) {
        if (ran == kBatch) {
            bool submit = false;
            {
                std::lock_guard guard(state_->lock_);
                submit = readyLocked(std::move(record));
            }
            if (submit) submitRunner(owner);
            return;
        }
        record = runRequest(std::move(record));
        if (!record) record = takeReady(owner, false);
    }
}

std::shared_ptr<ConcurrentRequestRecord> ConcurrentRequestCoordinator::runRequest(
    std::shared_ptr<ConcurrentRequestRecord> self) {
    ConcurrentRequestRecord& record = *self;
    auto callback = record.callback.lock();
    std::optional<std::expected<void, StateControlFailure>> outcome;
    // A request cancelled or removed after this check has started: it runs to its end and stays silent.
    if (callback && !record.stopped.load(std::memory_order_acquire)) outcome = callback->executeRequest();

    Notice notice = Notice::none;
    std::shared_ptr<ConcurrentRequestRecord> next;
    const std::int64_t now = concurrentRequestNowMs();
    {
        std::lock_guard guard(state_->lock_);
        if (!outcome) {
            // Nobody is left to do the work or hear about it; the request must not count as running for ever.
            if (!callback && !concurrentRequestIsFinal(record.state)) {
                record.state = RequestState::cancelled;
                record.endTime = now;
            }
        } else if (record.state == RequestState::cancelled) {
            // Its one notice went out with the cancellation.
            record.endTime = now;
        } else if (!concurrentRequestIsFinal(record.state) && !record.removed.load(std::memory_order_relaxed)) {
            record.endTime = now;
            if (*outcome) {
                record.state = RequestState::completed;
                record.result = std::string(kCompletedResult);
                notice = Notice::completed;
            } else {
                record.state = RequestState::failed;
                record.error = std::move(outcome->error());
                notice = Notice::failed;
            }
            record.noticeSelf = std::move(self);
            record.noticeTarget = std::move(callback);
        }
        next = releaseSlotLocked(*record.slot, now);
    }
    // Told before the next request starts, so the requests of a one-slot resource are told in the order they ran.
    if (notice != Notice::none) concurrentRequestPost(&record, notice);
    return next;
}

std::shared_ptr<ConcurrentRequestRecord> ConcurrentRequestCoordinator::releaseSlotLocked(ConcurrentResourceSlot& slot,
                                                                                         std::int64_t nowMs) {
    slot.lastAccessTime = nowMs;
    if (slot.waiting.empty()) {
        slot.activeRequests = std::max<std::int64_t>(slot.activeRequests - 1, 0);
        return nullptr;
    }
    auto next = std::move(slot.waiting.front());
    slot.waiting.pop_front();
    // A timer set for a deadline earlier than the remaining ones fires once more and sets itself again.
    if (slot.waiting.empty()) concurrentRequestDisarm(slot);
    next->queued = false;
    next->state = RequestState::inProgress;
    next->startTime = nowMs;
    return next;
}

void ConcurrentRequestCoordinator::armTimerLocked(const std::shared_ptr<ConcurrentResourceSlot>& slot) {
    if (slot->timerClock || slot->waiting.empty()) return;
    std::int64_t deadline = slot->waiting.front()->deadlineNanos;
    for (const auto& record : slot->waiting) deadline = std::min(deadline, record->deadlineNanos);
    auto clock = Clock::current();
    const std::uint64_t generation = ++slot->timerGeneration;
    // The clock's callback only hands the work to the pool.
    slot->timer = clock->schedule(deadline, [weakSelf = weak_from_this(), weakSlot = std::weak_ptr(slot), generation] {
        platform::DispatchQueue::global()->async([weakSelf, weakSlot, generation] {
            const auto self = weakSelf.lock();
            const auto slot = weakSlot.lock();
            if (self && slot) self->expireWaiters(slot, generation);
        });
    });
    slot->timerClock = std::move(clock);
}

void ConcurrentRequestCoordinator::expireWaiters(const std::shared_ptr<ConcurrentResourceSlot>& slot,
                                                 std::uint64_t timerGeneration) {
    PendingNotices notices;
    {
        std::lock_guard guard(state_->lock_);
        if (slot->timerClock && slot->timerGeneration == timerGeneration) slot->timerClock.reset();
        const auto clock = Clock::current();
        const std::int64_t uptime = clock->uptimeNanos();
        const std::int64_t now = concurrentRequestNowMs(*clock);
        std::erase_if(slot->waiting, [&](const std::shared_ptr<ConcurrentRequestRecord>& record) {
            if (record->deadlineNanos > uptime) return false;
            record->queued = false;
            record->state = RequestState::failed;
            record->error = StateControlFailure::from(QORStateControlError::timeout);
            record->endTime = now;
            notices.add(record, record->callback.lock(), Notice::failed);
            return true;
        });
        if (slot->waiting.empty()) {
            concurrentRequestDisarm(*slot);
        } else {
            armTimerLocked(slot);
        }
    }
    notices.post();
}

bool ConcurrentRequestCoordinator::cancelRequest(std::string_view requestId) {
    const std::string key(requestId);
    PendingNotices notices;
    {
        std::lock_guard guard(state_->lock_);
        const auto it = state_->allRequests_.find(key);
        if (it == state_->allRequests_.end() || concurrentRequestIsFinal(it->second->state)) return false;
        const auto& record = it->second;
        if (record->queued) {
            // It never starts.
            record->queued = false;
            auto& waiting = record->slot->waiting;
            waiting.erase(std::ranges::find(waiting, record));
            if (waiting.empty()) concurrentRequestDisarm(*record->slot);
        }
        record->stopped.store(true, std::memory_order_release);
        if (concurrentRequestMarkCancelled(*record, concurrentRequestNowMs())) {
            notices.add(record, record->callback.lock(), Notice::cancelled);
        }
    }
    notices.post();
    return true;
}

std::optional<RequestState> ConcurrentRequestCoordinator::getRequestState(std::string_view requestId) const {
    const std::string key(requestId);
    std::lock_guard guard(state_->lock_);
    const auto it = state_->allRequests_.find(key);
    if (it == state_->allRequests_.end()) return std::nullopt;
    return it->second->state;
}

std::size_t ConcurrentRequestCoordinator::getActiveRequestCount() const {
    std::lock_guard guard(state_->lock_);
    return static_cast<std::size_t>(std::ranges::count_if(
        state_->allRequests_, [](const auto& entry) { return entry.second->state == RequestState::inProgress; }));
}

std::size_t ConcurrentRequestCoordinator::getPendingRequestCount() const {
    std::lock_guard guard(state_->lock_);
    return static_cast<std::size_t>(std::ranges::count_if(
        state_->allRequests_, [](const auto& entry) { return entry.second->state == RequestState::pending; }));
}

std::int64_t ConcurrentRequestCoordinator::getResourceActiveRequestCount(std::string_view resourceId) const {
    std::lock_guard guard(state_->lock_);
    const auto it = state_->resourceLocks_.find(resourceId);
    return it == state_->resourceLocks_.end() ? 0 : it->second->activeRequests;
}

std::string ConcurrentRequestCoordinator::getConcurrencyStatistics() const {
    std::size_t active = 0;
    std::size_t pending = 0;
    std::size_t total = 0;
    std::size_t resources = 0;
    {
        std::lock_guard guard(state_->lock_);
        for (const auto& [id, record] : state_->allRequests_) {
            if (record->state == RequestState::inProgress) ++active;
            if (record->state == RequestState::pending) ++pending;
        }
        total = state_->allRequests_.size();
        resources = state_->resourceLocks_.size();
    }
    return "总请求: " + std::to_string(total) + ", 活跃: " + std::to_string(active) +
           ", 等待: " + std::to_string(pending) + ", 资源数: " + std::to_string(resources);
}

void ConcurrentRequestCoordinator::forceCleanup() {
    RequestMap requests;
    std::map<std::string, std::shared_ptr<ConcurrentResourceSlot>, std::less<>> slots;
    std::lock_guard guard(state_->lock_);
    for (const auto& [id, record] : state_->allRequests_) {
        record->removed.store(true, std::memory_order_release);
        record->stopped.store(true, std::memory_order_release);
        // Through the record, so that slots already forgotten by setMaxConcurrentPerResourceForTesting() are
        // emptied too.
        if (record->queued) {
            record->queued = false;
            record->slot->waiting.clear();
            concurrentRequestDisarm(*record->slot);
        }
    }
    // Released after the lock.
    requests.swap(state_->allRequests_);
    slots.swap(state_->resourceLocks_);
}

void ConcurrentRequestCoordinator::enableDeadlockDetection() {
    std::lock_guard guard(state_->lock_);
    deadlockDetectionEnabled_ = true;
}

void ConcurrentRequestCoordinator::disableDeadlockDetection() {
    std::lock_guard guard(state_->lock_);
    deadlockDetectionEnabled_ = false;
}

bool ConcurrentRequestCoordinator::isDeadlockDetectionEnabled() const {
    std::lock_guard guard(state_->lock_);
    return deadlockDetectionEnabled_;
}

void ConcurrentRequestCoordinator::setMaxConcurrentPerResourceForTesting(int maxConcurrent) {
    std::map<std::string, std::shared_ptr<ConcurrentResourceSlot>, std::less<>> slots;
    std::lock_guard guard(state_->lock_);
    defaultMaxConcurrentPerResource_ = std::max(maxConcurrent, 1);
    slots.swap(state_->resourceLocks_);
}

}  // namespace qor
