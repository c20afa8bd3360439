#include "qor/diagnostics/QORAdTrace.h"

#include <algorithm>
#include <utility>

namespace qor {
namespace {

// Room for a whole load and its show without growing; a trace rarely sees more.
constexpr std::size_t kInitialEventCapacity = 16;

}  // namespace

QORAdTrace::QORAdTrace(std::string traceId, std::string requestId, QORAdType adType,
                       std::optional<std::string> placementId, platform::Date createdAt, std::size_t maxEventCount)
    : identity_(std::make_shared<const QORAdTraceIdentity>(
          QORAdTraceIdentity{std::move(traceId), std::move(requestId), adType, std::move(placementId)})),
      maxEventCount_(std::max(maxEventCount, kMinEventCount)),
      createdAt_(createdAt),
      lastUpdatedAt_(createdAt) {}

std::shared_ptr<const QORAdTraceRecord> QORAdTrace::record(QORAdTraceStage stage, std::optional<std::string> detail,
                                                           platform::Date timestamp) {
    auto event = std::make_shared<const QORAdTraceRecord>(QORAdTraceRecord{identity_, stage, timestamp,
                                                                           std::move(detail)});
    std::lock_guard lock(mutex_);
    if (events_.size() < maxEventCount_) {
        if (events_.empty()) events_.reserve(std::min(kInitialEventCapacity, maxEventCount_));
        events_.push_back(event);
    } else {
        events_[oldest_] = event;
        oldest_ = (oldest_ + 1) % maxEventCount_;
    }
    lastUpdatedAt_ = timestamp;
    return event;
}

QORAdTraceSnapshot QORAdTrace::snapshot() const {
    std::vector<std::shared_ptr<const QORAdTraceRecord>> kept;
    platform::Date lastUpdatedAt;
    {
        std::lock_guard lock(mutex_);
        kept.reserve(events_.size());
        kept.insert(kept.end(), events_.begin() + static_cast<std::ptrdiff_t>(oldest_), events_.end());
        kept.insert(kept.end(), events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(oldest_));
        lastUpdatedAt = lastUpdatedAt_;
    }
    QORAdTraceSnapshot snapshot{identity_->traceId,    identity_->requestId, identity_->adType, identity_->placementId,
                                createdAt_,            lastUpdatedAt,        {}};
    snapshot.events.reserve(kept.size());
    for (const auto& event : kept) snapshot.events.push_back(event->event());
    return snapshot;
}

}  // namespace qor
