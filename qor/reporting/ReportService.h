// Internal: the one road from an ad's events to the tracking URLs.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "qor/base/QORTrackingEvent.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingMacroContext.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/reporting/ReportContext.h"
#include "qor/response/QORTrackingURLGroup.h"

namespace qor {

// The one road by which an ad's events reach the advertisers' tracking URLs. The blocking calls return once their
// URLs have been fired (run them on a task); startReportBatch hands its result to a completion instead. None fails:
// each outcome, skips included, is a ReportBatchResult. Timeouts are seconds; without one the configured report
// timeout applies.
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

    using BatchCompletion = std::function<void(ReportBatchResult)>;
    // reportBatch as a step of the current task that waits for nothing: returns once the URLs are on their way, and
    // `completion` runs once with the result where the last answer arrives (it must only hand the result on), or
    // on this thread when nothing went out. Cancelling the task fails the URLs still running as cancelled. Unless
    // an implementation does better, reportBatch and then the completion, here.
    virtual void startReportBatch(const ReportContext& context, std::optional<double> timeout,
                                  BatchCompletion completion) {
        completion(reportBatch(context, timeout));
    }
};

}  // namespace qor
