#include "qor/diagnostics/QORAdTracker.h"

#include <algorithm>
#include <utility>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Once.h"

namespace qor {

QORAdTracker& QORAdTracker::shared() { return platform::processSingleton<QORAdTracker>(); }

void QORAdTracker::configure(bool enabled, std::int64_t maxTraceCount) {
    std::lock_guard lock(mutex_);
    enabled_.store(enabled, std::memory_order_release);
    maxTraceCount_ = static_cast<std::size_t>(std::max(maxTraceCount, kMinTraceCount));
    if (!enabled) {
        clearTraces();
        newest_.reset();
        retired_.reset();
        inFlightRequests_.clear();
        inFlightPresentationKeys_.clear();
    }
}

void QORAdTracker::clearTraces() {
    idHashes_.clear();
    traces_.clear();
    oldest_ = 0;
    count_ = 0;
}

std::shared_ptr<QORAdTrace> QORAdTracker::ensureTrace(const std::string& traceId, const std::string& requestId,
                                                      QORAdType adType, std::optional<std::string_view> placementId) {
    const std::size_t idHash = std::hash<std::string_view>{}(traceId);
    // Caller holds the lock. Newest first (a trace still in use is mostly a recent one), over the ring's one or
    // two runs of slots in turn rather than a slot computed per step.
    const auto findLocked = [&]() -> const std::shared_ptr<QORAdTrace>* {
        if (newest_ && newest_->traceId() == traceId) return &newest_;
        const std::size_t size = traces_.size();
        const std::size_t end = oldest_ + count_;
        const std::size_t wrapped = end > size ? end - size : 0;
        const auto scan = [&](std::size_t from, std::size_t to) -> const std::shared_ptr<QORAdTrace>* {
            for (std::size_t slot = to; slot-- > from;) {
                if (idHashes_[slot] == idHash && traces_[slot]->traceId() == traceId) return &traces_[slot];
            }
            return nullptr;
        };
        if (const auto* found = scan(0, wrapped)) return found;
        return scan(oldest_, end - wrapped);
    };
    {
        std::lock_guard lock(mutex_);
        if (const auto* found = findLocked()) return *found;
    }

    // Made before the lock is taken again, so that loads recording meanwhile do not wait for the allocation.
    // Should another thread have made the trace meanwhile, that one is answered and this one freed after the lock.
    auto trace = std::make_shared<QORAdTrace>(traceId, requestId, adType, placementId,
                                              platform::Clock::current()->now(), kTraceEventCount);
    // A trace a new one pushes out is freed after the lock is let go: freeing its events is most of the work, and
    // other threads record meanwhile. The first is kept as the retired trace instead; the one retired before
    // it, if no one dropped it yet, goes now.
    std::shared_ptr<QORAdTrace> evicted;
    std::vector<std::shared_ptr<QORAdTrace>> moreEvicted;
    std::lock_guard lock(mutex_);
    if (const auto* found = findLocked()) return *found;
    // Strictly by creation order: a trace still receiving events goes if it is among the oldest; the new one is
    // never among them (the bound is at least 40).
    bool evictedOne = false;
    while (count_ >= maxTraceCount_) {
        std::shared_ptr<QORAdTrace> taken = std::move(traces_[oldest_]);
        oldest_ = slotOf(1);
        --count_;
        if (!std::exchange(evictedOne, true)) {
            evicted = std::exchange(retired_, std::move(taken));
        } else {
            moreEvicted.push_back(std::move(taken));
        }
    }
    if (traces_.size() != maxTraceCount_) {
        // The bound changed (or this is the first trace): the ring is laid out anew, oldest first.
        std::vector<std::size_t> hashes;
        std::vector<std::shared_ptr<QORAdTrace>> traces;
        hashes.reserve(maxTraceCount_);
        traces.reserve(maxTraceCount_);
        for (std::size_t age = 0; age < count_; ++age) {
            hashes.push_back(idHashes_[slotOf(age)]);
            traces.push_back(std::move(traces_[slotOf(age)]));
        }
        hashes.resize(maxTraceCount_);
        traces.resize(maxTraceCount_);
        idHashes_ = std::move(hashes);
        traces_ = std::move(traces);
        oldest_ = 0;
    }
    const std::size_t slot = slotOf(count_);
    idHashes_[slot] = idHash;
    traces_[slot] = trace;
    ++count_;
    newest_ = trace;
    return trace;
}

void QORAdTracker::record(const std::string& traceId, const std::string& requestId, QORAdType adType,
                          std::optional<std::string_view> placementId, QORAdTraceStage stage,
                          std::optional<std::string> detail, std::optional<QORMetricKey> updateMetric) {
    if (!isEnabled()) return;
    const auto trace = ensureTrace(traceId, requestId, adType, placementId);
    QORAdEventRecorder::shared().record(trace->record(stage, std::move(detail), platform::Clock::current()->now()));
    if (updateMetric) QORMetricsCollector::shared().increment(*updateMetric, 1);
}

void QORAdTracker::dropRetiredTrace() {
    std::shared_ptr<QORAdTrace> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(retired_);
}

void QORAdTracker::recordError(const std::string& traceId, const std::string& requestId, QORAdType adType,
                               std::optional<std::string_view> placementId, const QORError& error) {
    if (isEnabled()) {
        std::string detail(toString(error.code));
        detail += ": ";
        detail += error.debugDescription;
        const auto trace = ensureTrace(traceId, requestId, adType, placementId);
        QORAdEventRecorder::shared().record(
            trace->record(QORAdTraceStage::error, std::move(detail), platform::Clock::current()->now()));
    }
    QORAdEventRecorder::shared().record(error);
}

bool QORAdTracker::beginRequestDedup(const std::string& key, double staleAfter) {
    return claimRequestDedup(key, staleAfter).has_value();
}

void QORAdTracker::endRequestDedup(const std::string& key) {
    std::lock_guard lock(mutex_);
    inFlightRequests_.erase(key);
}

std::optional<std::uint64_t> QORAdTracker::claimRequestDedup(const std::string& key, double staleAfter) {
    const auto now = platform::Clock::current()->now();
    // Below one second, zero, negative or NaN all mean one second.
    const double threshold = staleAfter >= kMinStaleSeconds ? staleAfter : kMinStaleSeconds;
    std::lock_guard lock(mutex_);
    if (!isEnabled()) return 0;
    const auto it = inFlightRequests_.find(key);
    if (it != inFlightRequests_.end() && now.timeIntervalSince(it->second.startedAt) < threshold) return std::nullopt;
    // A new key, or the earlier load counts as stale: this one takes its place with a fresh start time.
    const std::uint64_t claim = ++lastClaim_;  // 64 bits: never wraps back to 0
    if (it != inFlightRequests_.end()) {
        it->second = RequestClaim{now, claim};
    } else if (spareRequest_) {
        spareRequest_.key() = key;
        spareRequest_.mapped() = RequestClaim{now, claim};
        inFlightRequests_.insert(std::move(spareRequest_));
    } else {
        inFlightRequests_.emplace(key, RequestClaim{now, claim});
    }
    return claim;
}

void QORAdTracker::releaseRequestDedup(const std::string& key, std::uint64_t claim) {
    if (claim == 0) return;
    std::lock_guard lock(mutex_);
    const auto it = inFlightRequests_.find(key);
    if (it != inFlightRequests_.end() && it->second.claim == claim) spareRequest_ = inFlightRequests_.extract(it);
}

bool QORAdTracker::beginPresentationDedup(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!isEnabled()) return true;
    return inFlightPresentationKeys_.insert(key).second;
}

void QORAdTracker::endPresentationDedup(const std::string& key) {
    std::lock_guard lock(mutex_);
    inFlightPresentationKeys_.erase(key);
}

QORAdTrackerSnapshot QORAdTracker::snapshot(std::int64_t limit) const {
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    std::vector<std::shared_ptr<QORAdTrace>> kept;
    QORAdTrackerSnapshot result;
    {
        std::lock_guard lock(mutex_);
        const auto count = std::min(n, count_);
        kept.reserve(count);
        for (std::size_t age = count_ - count; age < count_; ++age) kept.push_back(traces_[slotOf(age)]);
        result.activeRequestCount = static_cast<std::int64_t>(inFlightRequests_.size());
        result.activePresentationCount = static_cast<std::int64_t>(inFlightPresentationKeys_.size());
    }
    result.recentTraces.reserve(kept.size());
    for (const auto& trace : kept) result.recentTraces.push_back(trace->snapshot());
    result.activeTraceCount = static_cast<std::int64_t>(result.recentTraces.size());
    return result;
}

}  // namespace qor
