// Internal: the bounded history of each ad request and the keys of loads in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qor/diagnostics/QORAdTrace.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORMetricKey.h"

namespace qor {

struct QORAdTrackerSnapshot {
    std::int64_t activeTraceCount = 0;  // the number of traces in recentTraces
    std::int64_t activeRequestCount = 0;
    std::int64_t activePresentationCount = 0;
    std::vector<QORAdTraceSnapshot> recentTraces;  // oldest first

    bool operator==(const QORAdTrackerSnapshot&) const = default;
};

// Process-wide, bounded in-memory history of what happened to each ad request (one trace per trace id), plus the
// keys of loads and presentations in flight that the duplicate guards answer from. Nothing is persisted or sent.
//
// The tracker's lock and a trace's lock are never held together, and the event recorder and metrics collector
// are called with neither held.
class QORAdTracker {
public:
    static constexpr std::int64_t kDefaultMaxTraceCount = 120;
    static constexpr std::int64_t kMinTraceCount = 40;
    static constexpr std::size_t kTraceEventCount = 120;
    static constexpr double kMinStaleSeconds = 1.0;

    QORAdTracker() = default;

    static QORAdTracker& shared();

    // maxTraceCount below 40 is raised to 40 and applies at the next trace creation. Switching off forgets every
    // trace and every in-flight key.
    void configure(bool enabled, std::int64_t maxTraceCount = kDefaultMaxTraceCount);
    bool isEnabled() const { return enabled_.load(std::memory_order_acquire); }

    // The trace for the id, created (now, 120 events) when absent; the other arguments are ignored for a known id.
    // The placement is a view: copied only into a trace this creates.
    // Creates traces whether or not tracing is on; creation evicts the oldest-created traces past the bound.
    std::shared_ptr<QORAdTrace> ensureTrace(const std::string& traceId, const std::string& requestId, QORAdType adType,
                                            std::optional<std::string_view> placementId);

    // While on: records the stage now on the trace, hands the event to the event recorder and counts the metric.
    void record(const std::string& traceId, const std::string& requestId, QORAdType adType,
                std::optional<std::string_view> placementId, QORAdTraceStage stage,
                std::optional<std::string> detail = std::nullopt,
                std::optional<QORMetricKey> updateMetric = std::nullopt);

    // While on: records an error stage with "code: debugDescription". The error itself always goes to the event
    // recorder, which applies its own switch.
    void recordError(const std::string& traceId, const std::string& requestId, QORAdType adType,
                     std::optional<std::string_view> placementId, const QORError& error);

    // True when a load for `key` may go ahead: the key is not in flight, or its load started at least
    // max(staleAfter, 1) seconds ago (it then starts anew). Always true while tracing is off.
    bool beginRequestDedup(const std::string& key, double staleAfter);
    void endRequestDedup(const std::string& key);

    // beginRequestDedup that names its claim: absent for a duplicate, otherwise a claim that releaseRequestDedup
    // takes back. A load that outlived the window, or was abandoned, must not free the key of the load that took
    // it over: it releases only its own claim. Claim 0 (tracing off) holds nothing.
    std::optional<std::uint64_t> claimRequestDedup(const std::string& key, double staleAfter);
    void releaseRequestDedup(const std::string& key, std::uint64_t claim);

    // True when the presentation may go ahead; a presentation key never goes stale. Always true while off.
    bool beginPresentationDedup(const std::string& key);
    void endPresentationDedup(const std::string& key);

    // The newest max(1, limit) traces, oldest first, and the in-flight counts.
    QORAdTrackerSnapshot snapshot(std::int64_t limit) const;

    // Frees the trace the last creation pushed out, if it is still kept. That trace's memory is long cold: a load
    // creates its trace on the caller's thread and lets the one it evicted go from its worker, once done.
    void dropRetiredTrace();

private:
    mutable std::mutex mutex_;
    std::atomic<bool> enabled_{true};
    std::size_t maxTraceCount_ = static_cast<std::size_t>(kDefaultMaxTraceCount);
    // The traces oldest first, in a ring: the one created next takes the slot of the one it evicts. A lookup reads
    // the ids' hashes, side by side apart from the traces, instead of chasing table nodes (long cold). Ids are
    // unique in it.
    std::vector<std::size_t> idHashes_;
    std::vector<std::shared_ptr<QORAdTrace>> traces_;
    std::size_t oldest_ = 0;  // the slot of the oldest trace
    std::size_t count_ = 0;
    std::size_t slotOf(std::size_t age) const { return (oldest_ + age) % traces_.size(); }
    void clearTraces();
    // The trace created last, also in the ring: a load's later records mostly follow its start, and find it
    // without a search.
    std::shared_ptr<QORAdTrace> newest_;
    // The trace last evicted, out of the ring, until dropRetiredTrace() or the next eviction frees it.
    std::shared_ptr<QORAdTrace> retired_;
    struct RequestClaim {
        platform::Date startedAt;
        std::uint64_t claim = 0;
    };
    std::unordered_map<std::string, RequestClaim> inFlightRequests_;
    // The entry of the last released claim, reused by the next new key instead of a fresh node and key text.
    std::unordered_map<std::string, RequestClaim>::node_type spareRequest_;
    std::uint64_t lastClaim_ = 0;
    std::unordered_set<std::string> inFlightPresentationKeys_;
};

}  // namespace qor
