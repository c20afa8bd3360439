#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/diagnostics/QORAdTraceEvent.h"

namespace qor {

// A value copy of one trace.
struct QORAdTraceSnapshot {
    std::string traceId;
    std::string requestId;
    QORAdType adType = QORAdType::custom;
    std::optional<std::string> placementId;
    platform::Date createdAt;
    platform::Date lastUpdatedAt;
    std::vector<QORAdTraceEvent> events;

    bool operator==(const QORAdTraceSnapshot&) const = default;
};

// One ad request's bounded list of staged events, oldest first. Owned through std::shared_ptr by the tracker.
class QORAdTrace {
public:
    static constexpr std::size_t kMinEventCount = 20;

    // maxEventCount below 20 is raised to 20; createdAt is also the first lastUpdatedAt.
    QORAdTrace(std::string traceId, std::string requestId, QORAdType adType, std::optional<std::string> placementId,
               platform::Date createdAt, std::size_t maxEventCount);

    // Appends an event carrying this trace's own ids, type and placement, drops the oldest past the bound, and
    // sets lastUpdatedAt to `timestamp`.
    QORAdTraceEvent record(QORAdTraceStage stage, std::optional<std::string> detail, platform::Date timestamp);
    QORAdTraceSnapshot snapshot() const;

    const std::string& traceId() const { return traceId_; }
    const std::string& requestId() const { return requestId_; }
    QORAdType adType() const { return adType_; }
    const std::optional<std::string>& placementId() const { return placementId_; }
    platform::Date createdAt() const { return createdAt_; }
    std::size_t maxEventCount() const { return maxEventCount_; }

private:
    const std::string traceId_;
    const std::string requestId_;
    const QORAdType adType_;
    const std::optional<std::string> placementId_;
    const std::size_t maxEventCount_;
    const platform::Date createdAt_;

    mutable std::mutex mutex_;
    platform::Date lastUpdatedAt_;
    std::deque<QORAdTraceEvent> events_;
};

}  // namespace qor
