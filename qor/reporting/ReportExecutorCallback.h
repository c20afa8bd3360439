// Internal: hears a report executor's outcomes.
#pragma once

#include <memory>

#include "qor/reporting/ReportExecutor.h"

namespace qor {

// Hears a report executor's outcomes on the executing thread, without the executor's lock held.
class ReportExecutorCallback {
public:
    virtual ~ReportExecutorCallback() = default;

    virtual void onEventSuccess(const std::shared_ptr<ReportEvent>& event,
                                const ReportExecutor::ReportResult& result) = 0;
    // No executor operation calls this.
    virtual void onEventFailed(const std::shared_ptr<ReportEvent>& event,
                               const ReportExecutor::ReportResult& result) = 0;
    // After every retry attempt, with that attempt's result.
    virtual void onEventRetried(const std::shared_ptr<ReportEvent>& event,
                                const ReportExecutor::ReportResult& result) = 0;
};

}  // namespace qor
