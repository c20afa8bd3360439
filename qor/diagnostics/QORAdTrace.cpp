/*
 * Keeps one request's events in a ring of small entries whose detail texts lie end to end in one
 * string. record() adds an entry under the mutex and, while the event recorder is on, also builds
 * a separate shared event; snapshot() copies the ring out, oldest first, under the same mutex.
 * Overwriting an entry leaves its text behind, so liveTextSize_ tracks the bytes still in use and
 * compactTexts() rebuilds the string once the waste grows. Ids, type and placement are const and
 * are read without the lock.
 */
#include "qor/diagnostics/QORAdTrace.h"

#include <algorithm>
#include <utility>

#include "qor/diagnostics/QORAdEventRecorder.h"

namespace qor {
namespace {

// Room for a whole load and its show without growing; a trace rarely sees more.
constexpr std::size_t kInitialEventCapacity = 16;
// Also the slack record() allows before compacting, so that short details do not cause frequent
// copying.
constexpr std::size_t kInitialTextCapacity = 256;

// No separator is stored: "ab" + "c" and "a" + "bc" both give "abc", so the sizes kept by the
// constructor are what splits them again.
std::string joinedIds(std::string_view traceId, std::string_view requestId, std::optional<std::string_view> placement) {
    std::string ids;
    ids.reserve(traceId.size() + requestId.size() + (placement ? placement->size() : 0));
    ids.append(traceId).append(requestId);
    if (placement) ids.append(*placement);
    return ids;
}

}  // namespace

QORAdTrace::QORAdTrace(std::string_view traceId, std::string_view requestId, QORAdType adType,
                       std::optional<std::string_view> placementId, platform::Date createdAt, std::size_t maxEventCount)
    : ids_(joinedIds(traceId, requestId, placementId)),
      traceIdSize_(traceId.size()),
      requestIdSize_(requestId.size()),
      hasPlacement_(placementId.has_value()),
      adType_(adType),
      maxEventCount_(std::max(maxEventCount, kMinEventCount)),
      createdAt_(createdAt),
      lastUpdatedAt_(createdAt) {}

std::shared_ptr<const QORAdTraceRecord> QORAdTrace::record(QORAdTraceStage stage, std::optional<std::string> detail,
                                                           platform::Date timestamp) {
    // Only the recorder keeps an event apart from its trace: made for it alone, while it is on.
    std::shared_ptr<const QORAdTraceRecord> shared;
    // Read once, so the whole call acts on one answer even if the recorder is switched meanwhile.
    const bool recorded = QORAdEventRecorder::shared().isEnabled();
    std::lock_guard lock(mutex_);
    // detailBegin is the end of texts_ before the append below, so the entry must be built first.
    // hasDetail tells an absent detail from an empty one.
    Entry entry{.stage = stage,
                .hasDetail = detail.has_value(),
                .detailSize = 0,
                .detailBegin = texts_.size(),
                .timestamp = timestamp};
    if (detail) {
        if (texts_.empty()) texts_.reserve(kInitialTextCapacity);
        entry.detailSize = static_cast<std::uint32_t>(detail->size());
        texts_.append(*detail);
        liveTextSize_ += detail->size();
    }
    if (events_.size() < maxEventCount_) {
        if (events_.empty()) events_.reserve(std::min(kInitialEventCapacity, maxEventCount_));
        events_.push_back(entry);
    } else {
        // The old entry's size must be subtracted before the entry is overwritten, or it is lost.
        liveTextSize_ -= events_[oldest_].detailSize;
        events_[oldest_] = entry;
        // With a bound of 20, slot 19 is followed by slot 0.
        oldest_ = (oldest_ + 1) % maxEventCount_;
        // With 1000 live bytes this compacts above 2256. It must follow the store above, since
        // compaction keeps only texts that entries point to.
        if (texts_.size() > 2 * liveTextSize_ + kInitialTextCapacity) compactTexts();
    }
    lastUpdatedAt_ = timestamp;
    if (recorded) {
        if (!sharedIdentity_) {
            const auto placement = placementId();
            sharedIdentity_ = std::make_shared<const QORAdTraceIdentity>(
                QORAdTraceIdentity{.traceId = std::string(traceId()),
                                   .requestId = std::string(requestId()),
                                   .adType = adType_,
                                   .placementId = placement ? std::optional<std::string>(*placement) : std::nullopt});
        }
        // The detail can be moved here because its bytes were already copied into texts_.
        shared = std::make_shared<const QORAdTraceRecord>(QORAdTraceRecord{
            .identity = sharedIdentity_, .stage = stage, .timestamp = timestamp, .detail = std::move(detail)});
    }
    return shared;
}

// The caller holds the mutex. Entries are walked in slot order, not by age, which is fine as each
// carries its own offset.
void QORAdTrace::compactTexts() {
    std::string kept;
    kept.reserve(liveTextSize_);
    for (Entry& entry : events_) {
        // Taken before detailBegin changes; the view stays valid because texts_ is replaced only
        // after the loop.
        const std::string_view text = detailOf(entry);
        entry.detailBegin = kept.size();
        kept.append(text);
    }
    texts_ = std::move(kept);
}

QORAdTraceSnapshot QORAdTrace::snapshot() const {
    const auto placement = placementId();
    QORAdTraceSnapshot snapshot{.traceId = std::string(traceId()),
                                .requestId = std::string(requestId()),
                                .adType = adType_,
                                .placementId = placement ? std::optional<std::string>(*placement) : std::nullopt,
                                .createdAt = createdAt_,
                                .lastUpdatedAt = createdAt_,
                                .events = {}};
    const auto add = [&](const Entry& entry) {
        snapshot.events.push_back(QORAdTraceEvent{
            .stage = entry.stage,
            .timestamp = entry.timestamp,
            .traceId = snapshot.traceId,
            .requestId = snapshot.requestId,
            .adType = adType_,
            .placementId = snapshot.placementId,
            .detail = entry.hasDetail ? std::optional<std::string>(detailOf(entry)) : std::optional<std::string>()});
    };
    std::lock_guard lock(mutex_);
    snapshot.events.reserve(events_.size());
    // Until the ring is full oldest_ is 0 and this loop covers it all. With 20 slots and oldest_
    // at 5, it yields 5 to 19 and the next loop 0 to 4.
    for (std::size_t i = oldest_; i < events_.size(); ++i) add(events_[i]);
    for (std::size_t i = 0; i < oldest_; ++i) add(events_[i]);
    snapshot.lastUpdatedAt = lastUpdatedAt_;
    return snapshot;
}

}  // namespace qor
