#include "qor/diagnostics/QORAdTrace.h"

#include <algorithm>
#include <utility>

namespace qor {

QORAdTrace::QORAdTrace(std::string traceId, std::string requestId, QORAdType adType,
                       std::optional<std::string> placementId, platform::Date createdAt, std::size_t maxEventCount)
    : traceId_(std::move(traceId)),
      requestId_(std::move(requestId)),
      adType_(adType),
      placementId_(std::move(placementId)),
      maxEventCount_(std::max(maxEventCount, kMinEventCount)),
      createdAt_(createdAt),
      lastUpdatedAt_(createdAt) {}

QORAdTraceEvent QORAdTrace::record(QORAdTraceStage stage, std::optional<std::string> detail,
                                   platform::Date timestamp) {
    QORAdTraceEvent event{stage, timestamp, traceId_, requestId_, adType_, placementId_, std::move(detail)};
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    while (events_.size() > maxEventCount_) events_.pop_front();
    lastUpdatedAt_ = timestamp;
    return event;
}

QORAdTraceSnapshot QORAdTrace::snapshot() const {
    std::lock_guard lock(mutex_);
    return QORAdTraceSnapshot{traceId_,    requestId_,     adType_, placementId_,
                              createdAt_, lastUpdatedAt_, std::vector<QORAdTraceEvent>(events_.begin(), events_.end())};
}

}  // namespace qor
