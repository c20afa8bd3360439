// Internal: one ad request's bounded list of staged events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    QORAdTrace(std::string_view traceId, std::string_view requestId, QORAdType adType,
               std::optional<std::string_view> placementId, platform::Date createdAt, std::size_t maxEventCount);

    // Appends an event carrying this trace's own ids, type and placement, drops the oldest past the bound, and
    // sets lastUpdatedAt to `timestamp`. While the event recorder is on, the event is handed back shared, for the
    // recorder to keep too; otherwise nothing is, and the event is no heap block of its own.
    std::shared_ptr<const QORAdTraceRecord> record(QORAdTraceStage stage, std::optional<std::string> detail,
                                                   platform::Date timestamp);
    QORAdTraceSnapshot snapshot() const;

    std::string_view traceId() const { return std::string_view(ids_).substr(0, traceIdSize_); }
    std::string_view requestId() const { return std::string_view(ids_).substr(traceIdSize_, requestIdSize_); }
    QORAdType adType() const { return adType_; }
    std::optional<std::string_view> placementId() const {
        if (!hasPlacement_) return std::nullopt;
        return std::string_view(ids_).substr(traceIdSize_ + requestIdSize_);
    }
    platform::Date createdAt() const { return createdAt_; }
    std::size_t maxEventCount() const { return maxEventCount_; }

private:
    // The trace id, request id and placement back to back: one block for the three, never changed.
    const std::string ids_;
    const std::size_t traceIdSize_;
    const std::size_t requestIdSize_;
    const bool hasPlacement_;
    const QORAdType adType_;
    const std::size_t maxEventCount_;
    const platform::Date createdAt_;

    mutable std::mutex mutex_;
    platform::Date lastUpdatedAt_;
    // The identity the recorder's events share, made at the first of them.
    std::shared_ptr<const QORAdTraceIdentity> sharedIdentity_;
    // An event's detail is a run of texts_, so that an event is no heap block of its own and freeing a trace
    // (long cold by then) walks no events.
    struct Entry {
        QORAdTraceStage stage = QORAdTraceStage::requestStart;
        bool hasDetail = false;
        std::uint32_t detailSize = 0;
        std::size_t detailBegin = 0;
        platform::Date timestamp;
    };
    std::string_view detailOf(const Entry& entry) const {
        return {texts_.data() + entry.detailBegin, entry.detailSize};
    }
    // Drops the texts of events no longer kept once they outweigh the kept ones.
    void compactTexts();
    // A ring once full: oldest_ is where the oldest event sits and the next one goes.
    std::vector<Entry> events_;
    // The details of the kept events, and of overwritten ones until the next compaction.
    std::string texts_;
    std::size_t liveTextSize_ = 0;
    std::size_t oldest_ = 0;
};

}  // namespace qor
