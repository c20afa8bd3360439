// Internal: receives what a report scheduler hands over.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qor {

class ReportEvent;

// Receives what a report scheduler hands over, on the thread that scheduled; called without the scheduler's lock.
class ReportSchedulerCallback {
public:
    virtual ~ReportSchedulerCallback() = default;

    virtual void onEventProcessing(const std::shared_ptr<ReportEvent>& event) = 0;
    // No scheduler calls this; it is the receiver's own failure path.
    virtual void onEventFailed(const std::shared_ptr<ReportEvent>& event, const std::string& error) = 0;
    virtual void onBatchProcessing(const std::vector<std::shared_ptr<ReportEvent>>& events) = 0;
};

}  // namespace qor
