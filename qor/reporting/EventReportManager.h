// Internal: turns Android-style event calls into reports of the report pipeline.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class CentralizedReportSystem;
class GlobalUniqueIdGenerator;

// Turns Android-style event calls into custom reports of the centralized report pipeline. Each call's parameter
// map gets a fixed shape ("requestId" and "id", "adId", "adType", "sourceType" "API", "ms", "o" defaulting to the
// ad id, "androidEventTypeCode", "androidEventName" and the call's own extra) and the event id is the MD5 of
// "rpt_t", the code, the request id and the texts of "ms" and "o", so one request's event always gets one id.
// Purchases are reported as clicks (code 7, name "purchase"); custom events as open with code 99. Every report
// answers whether the pipeline accepted it; before initialize() nothing is reported. Any thread may call; the lock
// is released before the pipeline is called.
class EventReportManager {
public:
    // Reports go to `reportSystem` once initialized; the process-wide system when none is given.
    explicit EventReportManager(std::shared_ptr<CentralizedReportSystem> reportSystem = nullptr);
    EventReportManager(const EventReportManager&) = delete;
    EventReportManager& operator=(const EventReportManager&) = delete;

    static EventReportManager& shared();
    static EventReportManager& getInstance() { return shared(); }

    // Initializes the report system and keeps it, with the shared identifier generator, for good.
    void initialize(IgnoredContext context = {});

    using Text = std::optional<std::string_view>;
    using Params = std::optional<platform::JsonObject>;

    bool reportClickEvent(Text requestId, Text adId, Text adType, Params params);
    bool reportCloseEvent(Text requestId, Text adId, Text adType, Text closeType, Params params);
    bool reportDownloadStartEvent(Text requestId, Text adId, Text adType, Text downloadUrl, Params params);
    bool reportDownloadCompleteEvent(Text requestId, Text adId, Text adType, Params params);
    bool reportInstallStartEvent(Text requestId, Text adId, Text adType, Params params);
    bool reportVideoPlayStartEvent(Text requestId, Text adId, Text adType, std::int64_t duration, Params params);
    bool reportVideoCloseEvent(Text requestId, Text adId, Text adType, std::int64_t playTime, Params params);
    bool reportVideoSkipEvent(Text requestId, Text adId, Text adType, std::int64_t skipTime, Params params);
    bool reportVideoCompleteEvent(Text requestId, Text adId, Text adType, std::int64_t totalTime, Params params);
    bool reportDeeplinkSuccessEvent(Text requestId, Text adId, Text adType, Text deeplinkUrl, Params params);
    bool reportDeeplinkFailEvent(Text requestId, Text adId, Text adType, Text failReason, Params params);
    bool reportPageOpenEvent(Text requestId, Text adId, Text adType, Text pageUrl, Params params);
    bool reportPageCloseEvent(Text requestId, Text adId, Text adType, std::int64_t stayTime, Params params);
    bool reportPurchaseEvent(Text requestId, Text adId, Text adType, Text productId, double amount, Text currency,
                             Params params);
    bool reportCustomEvent(Text requestId, Text adId, Text adType, Text eventName, Params eventData, Params params);

    // The report system's deduplication statistics; "事件上报管理器未初始化" before initialize().
    std::string getEventStatistics() const;

private:
    struct Row {
        ReportEventType type;
        std::int64_t code;
        std::string_view name;
    };

    bool report(const Row& row, Text requestId, Text adId, Text adType, platform::JsonObject params);
    bool reportWithText(const Row& row, Text requestId, Text adId, Text adType, std::string_view key, Text extra,
                        Params params);
    bool reportWithNumber(const Row& row, Text requestId, Text adId, Text adType, std::string_view key,
                          std::int64_t extra, Params params);

    const std::shared_ptr<CentralizedReportSystem> systemToUse_;
    mutable std::mutex mutex_;
    std::shared_ptr<CentralizedReportSystem> reportSystem_;
    // Kept beside the report system for hosts that expect it; no operation of it is called.
    GlobalUniqueIdGenerator* idGenerator_ = nullptr;
};

}  // namespace qor
