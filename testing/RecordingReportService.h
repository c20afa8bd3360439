// Internal: a report service that records each track call.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportService.h"

namespace qor::testkit {

// Records each track call and answers that every URL of the event went out. Any thread.
class RecordingReportService : public ReportService {
public:
    // The arguments of one track call held by value, because track gets most of them as references
    // that may not outlive the call.
    struct Call {
        QORTrackingEvent event;
        QORTrackingURLGroup group;
        QORTrackingContext context;
        std::optional<QORTrackingMacroContext> macroContext;
        std::optional<double> timeout;
    };

    ReportBatchResult track(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                            const QORTrackingContext& context,
                            const std::optional<QORTrackingMacroContext>& macroContext,
                            std::optional<double> timeout) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({event, tracking, context, macroContext, timeout});
        ReportBatchResult result;
        // Three URLs for the event give total 3, successCount 3 and allSuccess; an event without
        // URLs gives 0, 0 and empty.
        result.total = static_cast<std::int64_t>(tracking.urls(event).size());
        result.successCount = result.total;
        result.status = result.total > 0 ? ReportBatchStatus::allSuccess : ReportBatchStatus::empty;
        return result;
    }
    // Neither this nor reportBatch leaves a trace in calls(); both answer with an empty result.
    std::vector<ReportURLResult> report(const ReportContext&, std::optional<double>) override { return {}; }
    ReportBatchResult reportBatch(const ReportContext&, std::optional<double>) override { return {}; }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Needs at least one recorded call. The reference points into calls_, so it holds only until
    // the next track call, which may move the elements; calls() gives a copy that lasts.
    const Call& last() const { return calls_.back(); }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace qor::testkit
