/*
 * Turns ad events into submissions to a ReportService. For a raw ad dictionary the URL lists are
 * gathered into a tracking group, which goes to the service with the event and a macro context; a
 * Bid brings its own group. Deep link events first pass a record kept per ad id and URL name, so a
 * repeat gives an empty batch. That record and the latest touch info, which stands in for a
 * missing macro context, are shared by the whole process under one lock.
 */
#include "qor/reporting/StatisticsHelper.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/QORTrackingURLResolver.h"
#include "qor/reporting/ReportService.h"
#include "qor/reporting/ReportText.h"
#include "qor/response/AdResponse.h"

namespace qor {
namespace {

using URLs = std::vector<std::string>;
using E = QORTrackingEvent;

// These names are record keys as well as dictionary keys. A caller who passes the same text to
// eventReported or isEventReported marks or sees the deep link reports made here.
constexpr std::string_view kDeepLinkSuccessName = "deeplinkSucc";
constexpr std::string_view kDeepLinkFailName = "deeplinkFail";

// Process-wide state behind the static methods. The one mutex guards both the report records and
// the touch info.
struct State {
    std::mutex mutex;
    // The URL names recorded for each ad id, so one ad's keys are told from another's whatever the ids contain.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> reportStatus;
    // Null until set; submissions without a macro context of their own then go out with none.
    std::shared_ptr<APITouchInfo> touchInfo;
};

// The same instance serves every ReportService, so a deep link recorded through one service is
// also refused through another.
State& state() { return platform::processSingleton<State>(); }

// The texts of a key's value: a text alone, or the texts among a list's members.
URLs urlList(const platform::JsonObject& data, std::string_view key) {
    const platform::JsonValue* value = data.find(key);
    // An absent key is no error: it simply contributes no URLs.
    if (value == nullptr) return {};
    URLs urls;
    if (const std::string* text = value->ifString()) {
        urls.push_back(*text);
    } else if (const platform::JsonArray* list = value->ifArray()) {
        // Members that are not text are skipped, not converted: ["u1", 7, " u2 "] gives "u1" and
        // "u2" after trimming.
        for (const platform::JsonValue& member : *list) {
            if (const std::string* text = member.ifString()) urls.push_back(*text);
        }
    }
    // Blank texts are dropped as well, so an empty result means there is no usable URL.
    // submitGeneralAction relies on this to tell whether a key counts.
    return StatisticsHelper::trimmedURLs(urls);
}

// The first non-blank text of "us", "id" and "bidId", trimmed; empty without one.
std::string adIdOf(const platform::JsonObject& data) {
    // The order is the priority. A value that is blank or not text passes the turn to the next
    // key: {"us": " ", "id": 42, "bidId": "b1"} gives "b1".
    for (std::string_view key : {"us", "id", "bidId"}) {
        const platform::JsonValue* value = data.find(key);
        const std::string* text = value != nullptr ? value->ifString() : nullptr;
        if (text == nullptr) continue;
        std::string id = platform::text::trimmed(*text);
        if (!id.empty()) return id;
    }
    // Ads without an id share one record under the empty text; the clearExposureRecord methods
    // leave it alone, and only resetReport removes it.
    return {};
}

// The common last step of all submissions. The macro context is settled here, so the touch info
// used is the one saved at the time of the submission.
ReportBatchResult submit(ReportService& reportService, QORTrackingEvent event, const QORTrackingURLGroup& group,
                         const QORTrackingContext& context, const StatisticsHelper::MacroContext& macroContext,
                         StatisticsHelper::Timeout timeout) {
    return reportService.track(event, group, context, StatisticsHelper::resolveMacroContext(macroContext), timeout);
}

// Gathers all the lists of the dictionary, whatever the event, and leaves the event to be passed
// beside the group. It keeps no record, so calling it twice submits twice.
ReportBatchResult submitFromData(ReportService& reportService, QORTrackingEvent event,
                                 const StatisticsHelper::AdData& data, const QORTrackingContext& context,
                                 const StatisticsHelper::MacroContext& macroContext,
                                 StatisticsHelper::Timeout timeout) {
    return submit(reportService, event, StatisticsHelper::trackingGroup(data), context, macroContext, timeout);
}

// The record is made before the submission and is not taken back afterwards, so a submission that
// fails is not repeated by calling again; the record has to be cleared first. When two threads
// arrive together, only one gets past the check.
ReportBatchResult submitOnce(ReportService& reportService, QORTrackingEvent event, std::string_view urlName,
                             const StatisticsHelper::AdData& data, const QORTrackingContext& context,
                             const StatisticsHelper::MacroContext& macroContext, StatisticsHelper::Timeout timeout) {
    if (!StatisticsHelper::recordIfFirstReport(data, urlName)) return ReportBatchResult::empty();
    return submitFromData(reportService, event, data, context, macroContext, timeout);
}

}  // namespace

// Keeps the order and any duplicates: {" a ", "", "b", "b"} gives "a", "b", "b".
std::vector<std::string> StatisticsHelper::trimmedURLs(const std::vector<std::string>& urls) {
    URLs trimmed;
    trimmed.reserve(urls.size());
    for (const std::string& url : urls) {
        // The view points into the caller's string; emplace_back makes the copy that is returned.
        const std::string_view text = platform::text::trimmedView(url);
        if (!text.empty()) trimmed.emplace_back(text);
    }
    return trimmed;
}

// The one place that ties dictionary keys to the lists of a group. An absent key leaves its list
// empty. A key renamed here must also be renamed in the table of submitGeneralAction, or the key
// would be detected there while its list stays empty.
QORTrackingURLGroup StatisticsHelper::trackingGroup(const AdData& data) {
    QORTrackingURLGroup group;
    group.showTrackingUrls = urlList(data, "showMurls");
    group.clickTrackingUrls = urlList(data, "clickMurls");
    group.closeTrackingUrls = urlList(data, "closeMurls");
    group.videoStartTrackingUrls = urlList(data, "videoStartMurls");
    group.videoCompleteTrackingUrls = urlList(data, "videoEndMurls");
    group.videoSkipTrackingUrls = urlList(data, "videoSkipMurls");
    group.videoCloseTrackingUrls = urlList(data, "videoCloseMurls");
    group.deepSuccessTrackingUrls = urlList(data, "deeplinkSucc");
    group.deepFailTrackingUrls = urlList(data, "deeplinkFail");
    group.openTrackingUrls = urlList(data, "openAppMurls");
    // The start and the end of a download have separate keys, "dstartMurls" and "dendMurls"; the
    // end of an installation is "inendMurls".
    group.downloadTrackingUrls = urlList(data, "dstartMurls");
    group.downloadedTrackingUrls = urlList(data, "dendMurls");
    group.installTrackingUrls = urlList(data, "installMurls");
    group.installedTrackingUrls = urlList(data, "inendMurls");
    group.winTrackingUrls = urlList(data, "winUrls");
    group.lossTrackingUrls = urlList(data, "lossUrls");
    return group;
}

// Shows which URLs an event would use, without submitting or recording anything. The macro context
// is passed on as given: unlike the submissions, this does not fall back to the saved touch info.
std::vector<std::string> StatisticsHelper::resolveURLs(QORTrackingEvent event, const AdData& data,
                                                       const MacroContext& macroContext) {
    return QORTrackingURLResolver().resolve(trackingGroup(data).urls(event), macroContext);
}

// Only a look at the record: another thread may add the entry right after the lock is released. To
// check and record in one step, use recordIfFirstReport.
bool StatisticsHelper::isEventReported(const AdData& data, std::string_view urlName) {
    const std::string adId = adIdOf(data);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Uses find and not the index operator, so that asking about an unknown ad does not create an
    // entry for it.
    const auto ad = s.reportStatus.find(adId);
    return ad != s.reportStatus.end() && ad->second.contains(urlName);
}

// Marks the name as reported whether or not it was already; the answer is not needed here.
void StatisticsHelper::eventReported(const AdData& data, std::string_view urlName) {
    recordIfFirstReport(data, urlName);
}

// True for the first caller with this ad id and name, false from then on until the record is
// cleared. For the ad "a1", "deeplinkSucc" gives true, then false, while "deeplinkFail" still
// gives true once.
bool StatisticsHelper::recordIfFirstReport(const AdData& data, std::string_view urlName) {
    std::string adId = adIdOf(data);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The index operator creates the ad's set on first use, and the insertion itself tells whether
    // the name was new. Both happen under one lock, so no other thread can come between check and
    // insertion.
    return s.reportStatus[std::move(adId)].emplace(urlName).second;
}

// Forgets all names recorded for the ad, so that its deep link events can be submitted again. The
// id is trimmed because records are kept under trimmed ids: " a1 " clears "a1". An absent or blank
// id does nothing.
void StatisticsHelper::clearExposureRecord(std::optional<std::string_view> adId) {
    const std::string id = report_text::trimmed(adId);
    if (id.empty()) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.reportStatus.erase(id);
}

void StatisticsHelper::clearExposureRecord(const AdData& data) {
    const std::string id = adIdOf(data);
    // Goes through the text overload, which takes the lock itself; the mutex is not recursive, so
    // it must not be held here.
    if (!id.empty()) clearExposureRecord(id);
}

// Forgets the records of all ads; the saved touch info stays.
void StatisticsHelper::resetReport() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.reportStatus.clear();
}

// Replaces the touch info for the whole process, not for a single ad. Null removes it.
void StatisticsHelper::setTouchInfo(std::shared_ptr<APITouchInfo> touchInfo) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.touchInfo = std::move(touchInfo);
}

// Hands out shared ownership, so the object stays alive for the caller even if another thread
// replaces it meanwhile.
std::shared_ptr<APITouchInfo> StatisticsHelper::getTouchInfo() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.touchInfo;
}

// The caller's own context wins, then one made from the saved touch info; without either the
// result is absent.
StatisticsHelper::MacroContext StatisticsHelper::resolveMacroContext(const MacroContext& macroContext) {
    if (macroContext) return macroContext;
    // The lock is already released when the pointer comes back, so makeMacroContext runs outside
    // it.
    const std::shared_ptr<APITouchInfo> touch = getTouchInfo();
    if (touch == nullptr) return std::nullopt;
    return QORTrackingMacroContext(touch->makeMacroContext());
}

// Exposures are not recorded, so each call submits again.
ReportBatchResult StatisticsHelper::submitExposureAction(ReportService& reportService, const AdData& data,
                                                         const QORTrackingContext& context,
                                                         const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::show, data, context, macroContext, timeout);
}

// The bid supplies its group directly; no dictionary is read and no ad id is needed.
ReportBatchResult StatisticsHelper::submitExposureAction(ReportService& reportService, const Bid& bid,
                                                         const QORTrackingContext& context,
                                                         const MacroContext& macroContext, Timeout timeout) {
    return submit(reportService, E::show, bid.trackingURLGroup(), context, macroContext, timeout);
}

// As with exposures, repeated clicks are each submitted.
ReportBatchResult StatisticsHelper::submitClickAction(ReportService& reportService, const AdData& data,
                                                      const QORTrackingContext& context,
                                                      const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::click, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitClickAction(ReportService& reportService, const Bid& bid,
                                                      const QORTrackingContext& context,
                                                      const MacroContext& macroContext, Timeout timeout) {
    return submit(reportService, E::click, bid.trackingURLGroup(), context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitCloseAction(ReportService& reportService, const AdData& data,
                                                      const QORTrackingContext& context,
                                                      const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::close, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoStartAction(ReportService& reportService, const AdData& data,
                                                           const QORTrackingContext& context,
                                                           const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::playStart, data, context, macroContext, timeout);
}

// Belongs to the "videoEndMurls" key; the event is called playComplete.
ReportBatchResult StatisticsHelper::submitVideoEndAction(ReportService& reportService, const AdData& data,
                                                         const QORTrackingContext& context,
                                                         const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::playComplete, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoSkipAction(ReportService& reportService, const AdData& data,
                                                          const QORTrackingContext& context,
                                                          const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::playSkip, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoCloseAction(ReportService& reportService, const AdData& data,
                                                           const QORTrackingContext& context,
                                                           const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::playClose, data, context, macroContext, timeout);
}

// The unnamed JSON value plays no part: this overload and the six after it forward the other
// arguments to the overload without it, so a change in behaviour belongs there.
ReportBatchResult StatisticsHelper::submitExposureAction(ReportService& reportService, const AdData& data,
                                                         const QORTrackingContext& context, const platform::JsonValue&,
                                                         const MacroContext& macroContext, Timeout timeout) {
    return submitExposureAction(reportService, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitClickAction(ReportService& reportService, const AdData& data,
                                                      const QORTrackingContext& context, const platform::JsonValue&,
                                                      const MacroContext& macroContext, Timeout timeout) {
    return submitClickAction(reportService, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitCloseAction(ReportService& reportService, const AdData& data,
                                                      const QORTrackingContext& context, const platform::JsonValue&,
                                                      const MacroContext& macroContext, Timeout timeout) {
    return submitCloseAction(reportService, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoStartAction(ReportService& reportService, const AdData& data,
                                                           const QORTrackingContext& context,
                                                           const platform::JsonValue&, const MacroContext& macroContext,
                                                           Timeout timeout) {
    return submitVideoStartAction(reportService, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoEndAction(ReportService& reportService, const AdData& data,
                                                         const QORTrackingContext& context, const platform::JsonValue&,
                                                         const MacroContext& macroContext, Timeout timeout) {
    return submitVideoEndAction(reportService, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoSkipAction(ReportService& reportService, const AdData& data,
                                                          const QORTrackingContext& context, const platform::JsonValue&,
                                                          const MacroContext& macroContext, Timeout timeout) {
    return submitVideoSkipAction(reportService, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitVideoCloseAction(ReportService& reportService, const AdData& data,
                                                           const QORTrackingContext& context,
                                                           const platform::JsonValue&, const MacroContext& macroContext,
                                                           Timeout timeout) {
    return submitVideoCloseAction(reportService, data, context, macroContext, timeout);
}

// Covers the start of a download, the "dstartMurls" key; the finished download is a separate event
// with its own list.
ReportBatchResult StatisticsHelper::submitDownloadStartAction(ReportService& reportService, const AdData& data,
                                                              const QORTrackingContext& context,
                                                              const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::download, data, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitDownloadEndAction(ReportService& reportService, const AdData& data,
                                                            const QORTrackingContext& context,
                                                            const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::downloaded, data, context, macroContext, timeout);
}

// Reports the start of an installation; its end goes through submitInstallEndAction.
ReportBatchResult StatisticsHelper::submitInstallAction(ReportService& reportService, const AdData& data,
                                                        const QORTrackingContext& context,
                                                        const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::install, data, context, macroContext, timeout);
}

// Takes the URLs themselves instead of a dictionary, so there is no ad id and nothing is recorded.
// An "inendMurls" list is not read from ad data by this method; the caller has to pass its URLs.
ReportBatchResult StatisticsHelper::submitInstallEndAction(ReportService& reportService,
                                                           const std::vector<std::string>& installEndMurls,
                                                           const QORTrackingContext& context,
                                                           const MacroContext& macroContext, Timeout timeout) {
    QORTrackingURLGroup group;
    // Only this list is filled, to match the event submitted below. A list of blanks leaves it
    // empty, and the service is still called.
    group.installedTrackingUrls = trimmedURLs(installEndMurls);
    return submit(reportService, E::installed, group, context, macroContext, timeout);
}

ReportBatchResult StatisticsHelper::submitOpenAppAction(ReportService& reportService, const AdData& data,
                                                        const QORTrackingContext& context,
                                                        const MacroContext& macroContext, Timeout timeout) {
    return submitFromData(reportService, E::open, data, context, macroContext, timeout);
}

// Goes out at most once per ad id until the record is cleared; later calls give an empty batch
// without reaching the service.
ReportBatchResult StatisticsHelper::submitDeepLinkAction(ReportService& reportService, const AdData& data,
                                                         const QORTrackingContext& context,
                                                         const MacroContext& macroContext, Timeout timeout) {
    return submitOnce(reportService, E::deepSuccess, kDeepLinkSuccessName, data, context, macroContext, timeout);
}

// Recorded under a name of its own, so a success and a failure of the same ad do not block each
// other.
ReportBatchResult StatisticsHelper::submitDeepLinkFailAction(ReportService& reportService, const AdData& data,
                                                             const QORTrackingContext& context,
                                                             const MacroContext& macroContext, Timeout timeout) {
    return submitOnce(reportService, E::deepFail, kDeepLinkFailName, data, context, macroContext, timeout);
}

// Picks the event from the data and submits that one only. The order of the table is the priority:
// a dictionary with both "clickMurls" and "closeMurls" reports the click and leaves the close
// alone. "inendMurls", "winUrls" and "lossUrls" are not in the table, so they do not select an
// event.
ReportBatchResult StatisticsHelper::submitGeneralAction(ReportService& reportService, const AdData& data,
                                                        const QORTrackingContext& context,
                                                        const MacroContext& macroContext, Timeout timeout) {
    static constexpr std::pair<std::string_view, QORTrackingEvent> kDetected[] = {
        {"showMurls", E::show},
        {"clickMurls", E::click},
        {"closeMurls", E::close},
        {"videoStartMurls", E::playStart},
        {"videoEndMurls", E::playComplete},
        {"videoSkipMurls", E::playSkip},
        {"videoCloseMurls", E::playClose},
        {"dstartMurls", E::download},
        {"dendMurls", E::downloaded},
        {"installMurls", E::install},
        {"openAppMurls", E::open},
        {"deeplinkSucc", E::deepSuccess},
        {"deeplinkFail", E::deepFail},
    };
    for (const auto& [key, event] : kDetected) {
        // A key whose list holds only blanks or values that are not text counts as absent, and the
        // search goes on.
        if (urlList(data, key).empty()) continue;
        // The deep link events go through their own methods to keep the once-per-ad rule. A repeat
        // returns the empty batch at once and does not move on to a later key or to "url".
        if (event == E::deepSuccess) return submitDeepLinkAction(reportService, data, context, macroContext, timeout);
        if (event == E::deepFail) return submitDeepLinkFailAction(reportService, data, context, macroContext, timeout);
        return submitFromData(reportService, event, data, context, macroContext, timeout);
    }
    // Reached only when no key of the table has a usable URL. A plain "url" is then reported as an
    // exposure.
    URLs fallback = urlList(data, "url");
    if (fallback.empty()) return ReportBatchResult::empty();
    QORTrackingURLGroup group;
    // Only the first URL is used, even when "url" holds a list; the check above guarantees there
    // is one.
    group.showTrackingUrls.push_back(std::move(fallback.front()));
    return submit(reportService, E::show, group, context, macroContext, timeout);
}

}  // namespace qor
