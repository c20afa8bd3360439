/*
 * Turns report calls into events, offers them to the scheduler and finishes them when the
 * scheduler calls back. A call first passes gate(), which hands out a copy of the component
 * pointers; the event is then built and submitted, and onEventProcessing() stores it, executes it
 * and records its status. One mutex guards the two state flags, the component pointers, the
 * duplicate keys and the counters. Because the callback takes that same mutex, no event may be
 * submitted while it is held. Reports are accepted only between initialize() and shutdown().
 */
#include "qor/reporting/CentralizedReportSystem.h"

#include <utility>

#include "qor/util/ValueText.h"
#include "qor/platform/text/NumberText.h"
#include "qor/reporting/ReportText.h"
#include "qor/util/TimeUtils.h"

namespace qor {
namespace {

// Offers to a scheduler that refuses are repeated this often in a row, without pause.
constexpr int kScheduleAttempts = 4;
// Slots are fixed stretches of wall time, not a window that starts with the first report, so two
// reports a millisecond apart can fall into different slots.
constexpr std::int64_t kShowSlotMs = 300000;
constexpr std::int64_t kClickSlotMs = 1000;

std::string text(std::optional<std::string_view> value) { return std::string(value.value_or("")); }

// "<code>|<media site>|<ad spot>|<request>", trimmed as a whole.
std::string directEventId(ReportEventType type, std::optional<std::string_view> mediaSiteId,
                          std::optional<std::string_view> adSpotId, std::optional<std::string_view> requestId) {
    // Absent parts become empty but keep their bars, so each part stays in its place: a show with
    // nothing given is "6|||". Trimming reaches only the two ends, so spaces next to an inner bar
    // survive.
    return platform::text::trimmed(std::to_string(getTypeCode(type)) + "|" + text(mediaSiteId) + "|" + text(adSpotId) +
                                   "|" + text(requestId));
}

// Chosen by identity rather than by type, so types that share an identity share a priority. Direct
// reports pass their own priority and do not come through here.
ReportPriority customPriority(ReportEventType type) {
    switch (eventID(type)) {
        case ReportEventID::reqUpper:
        case ReportEventID::fill:
        case ReportEventID::close: return ReportPriority::medium;
        case ReportEventID::show:
        case ReportEventID::click: return ReportPriority::high;
        default: return ReportPriority::low;
    }
}

// The value's text form, or the empty text when the key is absent.
std::string entryText(const platform::JsonObject& params, std::string_view key) {
    // After this call an absent key can no longer be told from one whose text is empty; a caller
    // that needs the difference has to ask contains() first.
    const platform::JsonValue* value = params.find(key);
    return value != nullptr ? describeValue(*value) : std::string();
}

// Presence decides, not content: an entry the caller set to an empty text is kept.
void addIfMissing(platform::JsonObject& params, std::string_view key, std::string value) {
    if (!params.contains(key)) params.set(std::string(key), std::move(value));
}

}  // namespace

// The local static is built once even when several threads arrive together. The instance is handed
// out uninitialised, so reports are refused until someone calls initialize().
const std::shared_ptr<CentralizedReportSystem>& CentralizedReportSystem::shared() {
    // Never destroyed, so reports from detached threads stay safe while the process exits.
    static const auto* instance =
        new std::shared_ptr<CentralizedReportSystem>(std::make_shared<CentralizedReportSystem>());
    return *instance;
}

bool CentralizedReportSystem::initialize(IgnoredContext) {
    Components made;
    {
        // Building and setting the flags under one lock keeps two concurrent first calls from
        // creating two sets of components.
        std::lock_guard lock(mutex_);
        if (initialized_) return true;
        made.configManager = std::make_shared<ReportConfigManager>();
        made.scheduler = std::make_shared<ReportScheduler>(made.configManager);
        made.executor = ReportExecutor::make(IgnoredContext{}, made.configManager);
        made.storage = std::make_shared<ReportStorage>(IgnoredContext{}, made.configManager);
        components_ = made;
        initialized_ = true;
        running_ = true;
    }
    // Started from the local copy after the lock is released, so a component that calls back into
    // this object while starting does not block on the mutex.
    made.executor->initialize();
    made.storage->initialize();
    // Needs an object owned by a shared pointer; otherwise the weak pointer is empty and no event
    // would reach onEventProcessing(). It is weak because this object already owns the scheduler,
    // and a strong pointer back would keep both alive forever. It is set before the scheduler
    // starts.
    made.scheduler->setCallback(weak_from_this());
    made.scheduler->initialize();
    return true;
}

// Copies the pointers, so the components outlive the lock for as long as the caller uses them.
// Unlike gate() it ignores the flags, which lets an event already accepted be finished during a
// shutdown.
CentralizedReportSystem::Components CentralizedReportSystem::components() const {
    std::lock_guard lock(mutex_);
    return components_;
}

std::optional<CentralizedReportSystem::Components> CentralizedReportSystem::gate() const {
    std::lock_guard lock(mutex_);
    // Executor and storage are not required here because the callbacks test those two for null
    // themselves. The answer is a snapshot: shutdown() may begin right after it.
    if (!initialized_ || !running_ || components_.scheduler == nullptr || components_.configManager == nullptr) {
        return std::nullopt;
    }
    return components_;
}

// Offers the same event object until it is accepted, at most kScheduleAttempts times. Call it
// without the lock: the scheduler runs onEventProcessing() on this thread before it returns, and
// that takes the non-recursive mutex.
bool CentralizedReportSystem::submitWithRetry(const std::shared_ptr<ReportScheduler>& scheduler,
                                              const std::shared_ptr<ReportEvent>& event) {
    for (int attempt = 0; attempt < kScheduleAttempts; ++attempt) {
        if (scheduler->scheduleEvent(event)) return true;
    }
    return false;
}

bool CentralizedReportSystem::directReport(ReportEventType type, ReportPriority priority,
                                           std::optional<std::string_view> mediaSiteId,
                                           std::optional<std::string_view> adSpotId, platform::JsonObject params,
                                           std::optional<std::string_view> requestId) {
    const auto components = gate();
    if (!components) return false;
    // The identifiers go in as optionals, so an absent media site stays absent on the event
    // although it appears as an empty part in the event id.
    auto event = ReportEvent::builder()
                     .setEventType(type)
                     .setEventId(directEventId(type, mediaSiteId, adSpotId, requestId))
                     .setMediaSiteId(mediaSiteId)
                     .setUpstreamSiteId(adSpotId)
                     .setParams(std::move(params))
                     .setPriority(priority)
                     .build();
    // A failed build leaves the optional empty, and the short circuit then avoids dereferencing
    // it.
    return event && submitWithRetry(components->scheduler, *event);
}

bool CentralizedReportSystem::reportAdExposure(std::optional<std::string_view> mediaSiteId,
                                               std::optional<std::string_view> adSpotId,
                                               std::optional<platform::JsonObject> params,
                                               std::optional<std::string_view> requestId) {
    return directReport(ReportEventType::show, ReportPriority::high, mediaSiteId, adSpotId,
                        std::move(params).value_or(platform::JsonObject()), requestId);
}

bool CentralizedReportSystem::reportAdClick(std::optional<std::string_view> mediaSiteId,
                                            std::optional<std::string_view> adSpotId,
                                            std::optional<platform::JsonObject> params,
                                            std::optional<std::string_view> requestId) {
    return directReport(ReportEventType::click, ReportPriority::high, mediaSiteId, adSpotId,
                        std::move(params).value_or(platform::JsonObject()), requestId);
}

bool CentralizedReportSystem::reportCloseEvent(std::optional<std::string_view> mediaSiteId,
                                               std::optional<std::string_view> adSpotId,
                                               std::optional<platform::JsonObject> params,
                                               std::optional<std::string_view> requestId) {
    // Saves filling the map when reports are refused; directReport() asks again, since the state
    // may have changed by then.
    if (!gate()) return false;
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    // A value from the caller wins in the map only. The event id is still built from the
    // arguments, so the two may differ.
    addIfMissing(map, "o", text(adSpotId));
    addIfMissing(map, "ms", text(mediaSiteId));
    return directReport(ReportEventType::close, ReportPriority::medium, mediaSiteId, adSpotId, std::move(map),
                        requestId);
}

bool CentralizedReportSystem::reportEvent(ReportEventType eventType, std::optional<std::string_view> sourceType,
                                          std::optional<std::string_view> mediaSiteId,
                                          std::optional<std::string_view> adSpotId,
                                          std::optional<std::string_view> requestId,
                                          std::optional<platform::JsonObject> params) {
    // An absent source compares unequal to the text and is refused as well, so the dereference
    // below has a value. The comparison is exact, and "sdk" does not pass.
    if (sourceType != "SDK") return false;
    if (!gate()) return false;
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    addIfMissing(map, "sourceType", std::string(*sourceType));
    addIfMissing(map, "ms", text(mediaSiteId));
    addIfMissing(map, "o", text(adSpotId));
    addIfMissing(map, "adSpotId", text(adSpotId));
    // Set unconditionally, so an "id" supplied by the caller is replaced, by an empty text when
    // there is no request id.
    map.set("id", text(requestId));
    // From here on absent identifiers travel as empty texts. The strings must live until the
    // return because the calls below take views of them.
    const std::string ms = text(mediaSiteId);
    const std::string o = text(adSpotId);
    // The map has to be complete at this point: the custom route takes "ms" and "o" for its
    // duplicate check from the map, not from arguments.
    switch (eventID(eventType)) {
        case ReportEventID::close: return reportCloseEvent(ms, o, std::move(map), requestId);
        case ReportEventID::show: return reportAdExposure(ms, o, std::move(map), requestId);
        case ReportEventID::click: return reportAdClick(ms, o, std::move(map), requestId);
        default: return reportCustomEvent(eventType, directEventId(eventType, ms, o, requestId), std::move(map));
    }
}

// Tests and records in one step: insert() reports false in its second member when the key was
// already there. Keys of all kinds share one set, kept apart by their prefix, and stay until
// clearAllPendingReports().
bool CentralizedReportSystem::isDuplicateReport(ReportEventType type, const std::string& ms, const std::string& o,
                                                const std::string& requestId, const std::string& platform) {
    std::string key;
    switch (eventID(type)) {
        case ReportEventID::reqUpper:
        case ReportEventID::fill: {
            // The request id is not part of the key; it only switches the check on. The key is
            // recorded even when the check is off, so a fill accepted without a request id makes a
            // later one with the same platform and a request id a duplicate.
            key = std::string(getEventName(type)) + "_" + ms + "_" + o + "_" + platform;
            if (!requestId.empty() && !platform.empty()) return !reportedEventIds_.insert(std::move(key)).second;
            reportedEventIds_.insert(std::move(key));
            return false;
        }
        case ReportEventID::show:
            // Integer division numbers the slots: 1700000099999 / 300000 is 5666666 and
            // 1700000100000 / 300000 is 5666667, so the second time gives a new key.
            key = "SHOW_" + ms + "_" + o + "_" + std::to_string(TimeUtils::millisecondsTimestamp() / kShowSlotMs);
            return !reportedEventIds_.insert(std::move(key)).second;
        case ReportEventID::click:
            key = "CLICK_" + ms + "_" + o + "_" + std::to_string(TimeUtils::millisecondsTimestamp() / kClickSlotMs);
            return !reportedEventIds_.insert(std::move(key)).second;
        default: return false;
    }
}

bool CentralizedReportSystem::reportCustomEvent(ReportEventType eventType, std::optional<std::string_view> eventId,
                                                std::optional<platform::JsonObject> params) {
    const auto components = gate();
    if (!components) return false;
    const std::string id = report_text::trimmed(eventId);
    if (id.empty()) return false;
    platform::JsonObject map = std::move(params).value_or(platform::JsonObject());
    // Read before the map is moved into the event below.
    const std::string ms = entryText(map, "ms");
    const std::string o = entryText(map, "o");
    const std::string requestId = entryText(map, "requestId");
    // A "platform" entry that is present but empty still hides "supplier", and then switches off
    // the check for fills.
    const std::string platform = map.contains("platform") ? entryText(map, "platform") : entryText(map, "supplier");
    {
        // Counting and checking share one locked section, so of two threads with the same key only
        // one gets through. The section ends before the event is submitted.
        std::lock_guard lock(mutex_);
        ++totalReportCount_;
        if (isDuplicateReport(eventType, ms, o, requestId, platform)) {
            ++duplicateReportCount_;
            return false;
        }
    }
    auto event = ReportEvent::builder()
                     .setEventType(eventType)
                     .setEventId(id)
                     .setParams(std::move(map))
                     .setPriority(customPriority(eventType))
                     .build();
    // A failure here stays in the total without counting as a success or a duplicate, so the total
    // can exceed the sum of the other two.
    if (!event || !submitWithRetry(components->scheduler, *event)) return false;
    std::lock_guard lock(mutex_);
    ++successReportCount_;
    return true;
}

bool CentralizedReportSystem::submitEvent(const std::shared_ptr<ReportEvent>& event) {
    const auto components = gate();
    if (!components || event == nullptr) return false;
    return submitWithRetry(components->scheduler, event);
}

ReportSystemStatus CentralizedReportSystem::getSystemStatus() const {
    std::lock_guard lock(mutex_);
    // Asked first because running_ is false both before initialize() and after shutdown().
    if (!initialized_) return ReportSystemStatus::notInitialized;
    return running_ ? ReportSystemStatus::running : ReportSystemStatus::stopped;
}

ReportSystemStats CentralizedReportSystem::getSystemStats() const {
    ReportSystemStats stats;
    std::lock_guard lock(mutex_);
    stats.setTotalEvents(totalReportCount_);
    stats.setSuccessfulEvents(successReportCount_);
    if (components_.scheduler != nullptr) {
        stats.setPendingEvents(static_cast<std::int64_t>(components_.scheduler->getStats().getTotalQueueSize()));
    }
    stats.setRunning(running_);
    // Has to follow the total and successful figures it works from; 3 of 4 gives 0.75.
    stats.calculateSuccessRate();
    stats.setFailureRate(0);
    return stats;
}

std::string CentralizedReportSystem::getDeduplicationStats() const {
    std::int64_t total = 0;
    std::int64_t success = 0;
    std::int64_t duplicates = 0;
    {
        std::lock_guard lock(mutex_);
        total = totalReportCount_;
        success = successReportCount_;
        duplicates = duplicateReportCount_;
    }
    // The test for at least one report avoids a division by zero. One duplicate in three reports
    // gives 100 / 3, printed as 33.33.
    const double rate = total >= 1 ? static_cast<double>(duplicates) * 100 / static_cast<double>(total) : 0;
    return "上报统计 - 总计: " + std::to_string(total) + ", 成功: " + std::to_string(success) +
           ", 重复: " + std::to_string(duplicates) + ", 去重率: " + platform::text::formatC("%.2f", rate) + "%";
}

void CentralizedReportSystem::clearAllPendingReports() {
    Components current;
    {
        std::lock_guard lock(mutex_);
        reportedEventIds_.clear();
        current = components_;
    }
    // The pointers are null before initialize(); in that case only the key set is cleared.
    if (current.scheduler != nullptr) current.scheduler->clearAllPendingTasks();
    if (current.storage != nullptr) current.storage->clearPendingReports();
}

void CentralizedReportSystem::shutdown() {
    Components current;
    {
        std::lock_guard lock(mutex_);
        // Cleared before any component stops, so gate() turns new reports away first. The
        // scheduler then stops ahead of the executor and the storage that its callbacks use.
        running_ = false;
        current = components_;
    }
    if (current.scheduler != nullptr) current.scheduler->shutdown();
    if (current.executor != nullptr) current.executor->shutdown();
    if (current.storage != nullptr) current.storage->shutdown();
}

void CentralizedReportSystem::onEventProcessing(const std::shared_ptr<ReportEvent>& event) {
    if (event == nullptr) return;
    const Components current = components();
    // A refusal as a duplicate does not stop the execution.
    if (current.storage != nullptr) current.storage->storeEvent(event);
    if (current.executor != nullptr) current.executor->executeEvent(event);
    // Has to come last: the execution changes the status on the event itself, and this copies the
    // result to the stored entry.
    if (current.storage != nullptr) current.storage->updateEventStatus(event->getEventId(), event->getStatus());
}

// Changes only the event object; neither the counters nor the storage are touched.
void CentralizedReportSystem::onEventFailed(const std::shared_ptr<ReportEvent>& event, const std::string& error) {
    if (event == nullptr) return;
    event->setStatus(ReportEventStatus::failed);
    event->setErrorMessage(error);
}

// A batch goes to the executor alone, without the storing and status steps that a single event
// gets.
void CentralizedReportSystem::onBatchProcessing(const std::vector<std::shared_ptr<ReportEvent>>& events) {
    const Components current = components();
    if (current.executor != nullptr) current.executor->executeEvents(events);
}

}  // namespace qor
