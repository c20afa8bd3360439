#pragma once

#include <optional>
#include <vector>

#include "qor/base/QORTrackingEvent.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingMacroContext.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/reporting/ReportContext.h"
#include "qor/response/QORTrackingURLGroup.h"

namespace qor {

// The one road by which an ad's events reach the advertisers' tracking URLs. Every call blocks until its URLs
// have been fired (run it on a task) and never fails: each outcome, skips included, is a ReportBatchResult.
// Timeouts are seconds; without one the configured report timeout applies.
class ReportService {
public:
    virtual ~ReportService() = default;

    virtual ReportBatchResult track(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                    const QORTrackingContext& context,
                                    const std::optional<QORTrackingMacroContext>& macroContext,
                                    std::optional<double> timeout) = 0;
    // The results of reportBatch.
    virtual std::vector<ReportURLResult> report(const ReportContext& context, std::optional<double> timeout) = 0;
    virtual ReportBatchResult reportBatch(const ReportContext& context, std::optional<double> timeout) = 0;
};

}  // namespace qor
