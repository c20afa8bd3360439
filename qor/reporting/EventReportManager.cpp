/*
 * Turns each event call into one custom report with a fixed row of type, code and name. A caller's
 * map is filled in layers: first the caller's own params, then the event's extra, then the common
 * keys, so a later layer replaces an equal key of an earlier one; only "ms" and "o" keep the
 * caller's value. Every event method ends in report(), directly or through the text and number
 * helpers, and report() derives the event id and hands the map to the pipeline. The report system
 * pointer is the shared state: initialize() sets it under the mutex, and until then reports return
 * false.
 */
#include "qor/reporting/EventReportManager.h"

#include <utility>

#include "qor/reporting/CentralizedReportSystem.h"
#include "qor/reporting/ReportText.h"
#include "qor/util/GlobalUniqueIdGenerator.h"
#include "qor/util/StringHashUtils.h"
#include "qor/util/ValueText.h"

namespace qor {

using T = ReportEventType;

// Only stores the choice of system; reports stay refused until initialize() copies it into
// reportSystem_.
EventReportManager::EventReportManager(std::shared_ptr<CentralizedReportSystem> reportSystem)
    : systemToUse_(std::move(reportSystem)) {}

// The instance is created on first use, which the language makes thread-safe, and is never
// deleted, so it stays usable while other statics are destroyed at exit. It is built without a
// system, so its initialize() falls back to the process-wide one.
EventReportManager& EventReportManager::shared() {
    static auto* instance = new EventReportManager();
    return *instance;
}

void EventReportManager::initialize(IgnoredContext context) {
    const std::shared_ptr<CentralizedReportSystem>& system =
        systemToUse_ != nullptr ? systemToUse_ : CentralizedReportSystem::shared();
    // Runs before the lock is taken and before reportSystem_ is set. Other threads are therefore
    // not blocked meanwhile, and a first-time caller sees either no system or one whose
    // initialize() has returned.
    system->initialize(context);
    std::lock_guard lock(mutex_);
    reportSystem_ = system;
    idGenerator_ = &GlobalUniqueIdGenerator::shared();
}

// Takes the map by value, since it is changed here and then moved on. The result is false before
// initialize(), otherwise the pipeline's own answer.
bool EventReportManager::report(const Row& row, Text requestId, Text adId, Text adType, platform::JsonObject params) {
    std::shared_ptr<CentralizedReportSystem> system;
    {
        // Copying the shared pointer keeps the system alive for this call after the lock is
        // released.
        std::lock_guard lock(mutex_);
        system = reportSystem_;
    }
    if (system == nullptr) return false;
    const std::string request = report_text::trimmed(requestId);
    const std::string ad = report_text::trimmed(adId);
    // From here the common keys overwrite whatever the caller put under the same names: a caller's
    // "requestId" gives way to the trimmed argument. Absent ids become empty text, while the ad
    // type is passed on untrimmed.
    params.set("requestId", request);
    params.set("id", request);
    params.set("adId", ad);
    params.set("adType", std::string(adType.value_or("")));
    params.set("sourceType", "API");
    // "ms" and "o" feed the event id, so a caller can tell apart two events of one request by
    // passing different values. Defaults must be in place before the id is built below.
    if (!params.contains("ms")) params.set("ms", "");
    if (!params.contains("o")) params.set("o", ad);
    params.set("androidEventTypeCode", row.code);
    params.set("androidEventName", row.name);
    // Code 5, request " r1 ", "ms" 5 and an empty "o" give the text "rpt_t5_r1_5_" to hash. The
    // row's name and type are not part of it, so rows sharing a code share ids when the other
    // parts match.
    const std::string eventId = StringHashUtils::md5("rpt_t" + std::to_string(row.code) + "_" + request + "_" +
                                                     describeValue(params["ms"]) + "_" + describeValue(params["o"]));
    // The map is moved only now, after the id has been read from it.
    return system->reportCustomEvent(row.type, eventId, std::move(params));
}

// Blank or absent text adds no key, so a value the caller's params already hold under that key
// survives; other text replaces it, trimmed.
bool EventReportManager::reportWithText(const Row& row, Text requestId, Text adId, Text adType, std::string_view key,
                                        Text extra, Params params) {
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    if (auto text = report_text::trimmedNonEmpty(extra)) map.set(std::string(key), std::move(*text));
    return report(row, requestId, adId, adType, std::move(map));
}

// The number is always written, zero and negatives included, and as decimal text: 30 becomes "30",
// not a JSON number.
bool EventReportManager::reportWithNumber(const Row& row, Text requestId, Text adId, Text adType, std::string_view key,
                                          std::int64_t extra, Params params) {
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    map.set(std::string(key), std::to_string(extra));
    return report(row, requestId, adId, adType, std::move(map));
}

bool EventReportManager::reportClickEvent(Text requestId, Text adId, Text adType, Params params) {
    static constexpr Row row{T::click, 7, "click"};
    return report(row, requestId, adId, adType, std::move(params).value_or(platform::JsonObject()));
}

bool EventReportManager::reportCloseEvent(Text requestId, Text adId, Text adType, Text closeType, Params params) {
    static constexpr Row row{T::close, 5, "close"};
    return reportWithText(row, requestId, adId, adType, "closeType", closeType, std::move(params));
}

bool EventReportManager::reportDownloadStartEvent(Text requestId, Text adId, Text adType, Text downloadUrl,
                                                  Params params) {
    static constexpr Row row{T::download, 8, "download_start"};
    return reportWithText(row, requestId, adId, adType, "downloadUrl", downloadUrl, std::move(params));
}

bool EventReportManager::reportDownloadCompleteEvent(Text requestId, Text adId, Text adType, Params params) {
    static constexpr Row row{T::downloaded, 9, "download_complete"};
    return report(row, requestId, adId, adType, std::move(params).value_or(platform::JsonObject()));
}

bool EventReportManager::reportInstallStartEvent(Text requestId, Text adId, Text adType, Params params) {
    static constexpr Row row{T::install, 10, "install_start"};
    return report(row, requestId, adId, adType, std::move(params).value_or(platform::JsonObject()));
}

bool EventReportManager::reportVideoPlayStartEvent(Text requestId, Text adId, Text adType, std::int64_t duration,
                                                   Params params) {
    static constexpr Row row{T::play, 12, "video_play_start"};
    return reportWithNumber(row, requestId, adId, adType, "duration", duration, std::move(params));
}

bool EventReportManager::reportVideoCloseEvent(Text requestId, Text adId, Text adType, std::int64_t playTime,
                                               Params params) {
    static constexpr Row row{T::playClose, 13, "video_close"};
    return reportWithNumber(row, requestId, adId, adType, "playTime", playTime, std::move(params));
}

bool EventReportManager::reportVideoSkipEvent(Text requestId, Text adId, Text adType, std::int64_t skipTime,
                                              Params params) {
    static constexpr Row row{T::playSkip, 14, "video_skip"};
    return reportWithNumber(row, requestId, adId, adType, "skipTime", skipTime, std::move(params));
}

bool EventReportManager::reportVideoCompleteEvent(Text requestId, Text adId, Text adType, std::int64_t totalTime,
                                                  Params params) {
    static constexpr Row row{T::played, 15, "video_complete"};
    return reportWithNumber(row, requestId, adId, adType, "totalTime", totalTime, std::move(params));
}

bool EventReportManager::reportDeeplinkSuccessEvent(Text requestId, Text adId, Text adType, Text deeplinkUrl,
                                                    Params params) {
    static constexpr Row row{T::deeplinkSuccess, 19, "deeplink_success"};
    return reportWithText(row, requestId, adId, adType, "deeplinkUrl", deeplinkUrl, std::move(params));
}

bool EventReportManager::reportDeeplinkFailEvent(Text requestId, Text adId, Text adType, Text failReason,
                                                 Params params) {
    static constexpr Row row{T::deeplinkFail, 20, "deeplink_fail"};
    return reportWithText(row, requestId, adId, adType, "failReason", failReason, std::move(params));
}

bool EventReportManager::reportPageOpenEvent(Text requestId, Text adId, Text adType, Text pageUrl, Params params) {
    static constexpr Row row{T::open, 21, "page_open"};
    return reportWithText(row, requestId, adId, adType, "pageUrl", pageUrl, std::move(params));
}

// Has the same type and code as reportCloseEvent, so equal request, "ms" and "o" give both the
// same event id; only the name and the extra differ.
bool EventReportManager::reportPageCloseEvent(Text requestId, Text adId, Text adType, std::int64_t stayTime,
                                              Params params) {
    static constexpr Row row{T::close, 5, "page_close"};
    return reportWithNumber(row, requestId, adId, adType, "stayTime", stayTime, std::move(params));
}

// Unlike the text helper, this writes absent product and currency as empty text, and the amount
// stays a JSON number. The id is built as for a click, from code 7.
bool EventReportManager::reportPurchaseEvent(Text requestId, Text adId, Text adType, Text productId, double amount,
                                             Text currency, Params params) {
    static constexpr Row row{T::click, 7, "purchase"};
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    map.set("productId", std::string(productId.value_or("")));
    map.set("amount", amount);
    map.set("currency", std::string(currency.value_or("")));
    return report(row, requestId, adId, adType, std::move(map));
}

// The event name goes into the map but not into the event id, so two custom events of one request
// need a different "ms" or "o" to get different ids.
bool EventReportManager::reportCustomEvent(Text requestId, Text adId, Text adType, Text eventName, Params eventData,
                                           Params params) {
    static constexpr Row row{T::open, 99, "custom"};
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    map.set("eventName", std::string(eventName.value_or("")));
    // Nested as one object under "eventData", so its keys cannot clash with the common ones;
    // without data the key is left out.
    if (eventData) map.set("eventData", std::move(*eventData));
    return report(row, requestId, adId, adType, std::move(map));
}

std::string EventReportManager::getEventStatistics() const {
    std::shared_ptr<CentralizedReportSystem> system;
    {
        std::lock_guard lock(mutex_);
        system = reportSystem_;
    }
    if (system == nullptr) return "事件上报管理器未初始化";
    return system->getDeduplicationStats();
}

}  // namespace qor
