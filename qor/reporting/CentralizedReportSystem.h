// Internal: the façade of the in-memory report pipeline.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/reporting/ReportConfigManager.h"
#include "qor/reporting/ReportEvent.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/reporting/ReportExecutor.h"
#include "qor/reporting/ReportScheduler.h"
#include "qor/reporting/ReportSchedulerCallback.h"
#include "qor/reporting/ReportStorage.h"
#include "qor/reporting/ReportSystemStats.h"
#include "qor/reporting/ReportSystemStatus.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// The façade of the in-memory report pipeline: once initialized it owns a configuration, a scheduler, an executor
// and a store, takes reports through typed entry points, refuses duplicate custom reports and keeps counters. It
// is its scheduler's callback: every accepted report is stored, executed (marked success locally) and recorded
// before the reporting call returns, on the caller's thread. Nothing is sent over the network.
//
// A report's boolean result says whether the scheduler accepted it. Initialization is for good: after shutdown()
// initialize() still answers true while the status stays stopped and every report is refused.
//
// Any thread may call. The lock is released before any component is called, except that getSystemStats() reads
// the scheduler's figures under it (lock order: system, scheduler, configuration). Owned by a shared pointer
// (std::make_shared): the scheduler holds it weakly as its callback.
class CentralizedReportSystem : public ReportSchedulerCallback,
                                public std::enable_shared_from_this<CentralizedReportSystem> {
public:
    CentralizedReportSystem() = default;
    CentralizedReportSystem(const CentralizedReportSystem&) = delete;
    CentralizedReportSystem& operator=(const CentralizedReportSystem&) = delete;

    static const std::shared_ptr<CentralizedReportSystem>& shared();
    static const std::shared_ptr<CentralizedReportSystem>& getInstance() { return shared(); }

    // Always true; builds and starts the components on the first call only.
    bool initialize(IgnoredContext context = {});

    // A show (high priority), click (high) or close (medium) event with the id "<code>|<media site>|<ad spot>|
    // <request>", no duplicate check and no counting. A close report adds "o" and "ms" to the map when missing.
    bool reportAdExposure(std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> adSpotId,
                          std::optional<platform::JsonObject> params, std::optional<std::string_view> requestId);
    bool reportAdClick(std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> adSpotId,
                       std::optional<platform::JsonObject> params, std::optional<std::string_view> requestId);
    bool reportCloseEvent(std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> adSpotId,
                          std::optional<platform::JsonObject> params, std::optional<std::string_view> requestId);
    // Only for the source type "SDK": show, click and close go to their direct reports, every other type to
    // reportCustomEvent. The map gains "sourceType", "ms", "o" and "adSpotId" when missing and "id" always.
    bool reportEvent(ReportEventType eventType, std::optional<std::string_view> sourceType,
                     std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> adSpotId,
                     std::optional<std::string_view> requestId, std::optional<platform::JsonObject> params);
    // Counted, and refused as a duplicate by the custom-report rules: a show within the same five-minute slot of
    // wall time for the same "ms" and "o", a click within the same second, a requpper or fill already seen for the
    // same "ms", "o" and platform when the map carries a request id and a platform. A blank id is refused uncounted.
    virtual bool reportCustomEvent(ReportEventType eventType, std::optional<std::string_view> eventId,
                                   std::optional<platform::JsonObject> params);
    // A ready-made event, without duplicate check or counting.
    bool submitEvent(const std::shared_ptr<ReportEvent>& event);

    ReportSystemStatus getSystemStatus() const;
    ReportSystemStats getSystemStats() const;
    // "上报统计 - 总计: 2, 成功: 1, 重复: 1, 去重率: 50.00%".
    std::string getDeduplicationStats() const;

    // Forgets the duplicate keys, empties the scheduler's queues and drops pending stored events; counters stay.
    void clearAllPendingReports();
    // Stops the components and empties the store; there is no way back to running.
    void shutdown();
    void destroy() { shutdown(); }

    void onEventProcessing(const std::shared_ptr<ReportEvent>& event) override;
    // Marks the event failed with the error as its message.
    void onEventFailed(const std::shared_ptr<ReportEvent>& event, const std::string& error) override;
    void onBatchProcessing(const std::vector<std::shared_ptr<ReportEvent>>& events) override;

private:
    struct Components {
        std::shared_ptr<ReportConfigManager> configManager;
        std::shared_ptr<ReportScheduler> scheduler;
        std::shared_ptr<ReportExecutor> executor;
        std::shared_ptr<ReportStorage> storage;
    };

    // The components when reports are taken (initialized, running, with a scheduler and a configuration).
    std::optional<Components> gate() const;
    Components components() const;
    bool directReport(ReportEventType type, ReportPriority priority, std::optional<std::string_view> mediaSiteId,
                      std::optional<std::string_view> adSpotId, platform::JsonObject params,
                      std::optional<std::string_view> requestId);
    bool submitWithRetry(const std::shared_ptr<ReportScheduler>& scheduler, const std::shared_ptr<ReportEvent>& event);
    // Under the lock.
    bool isDuplicateReport(ReportEventType type, const std::string& ms, const std::string& o,
                           const std::string& requestId, const std::string& platform);

    mutable std::mutex mutex_;
    Components components_;
    bool initialized_ = false;
    bool running_ = false;
    std::set<std::string, std::less<>> reportedEventIds_;
    std::int64_t totalReportCount_ = 0;
    std::int64_t duplicateReportCount_ = 0;
    std::int64_t successReportCount_ = 0;
};

}  // namespace qor
