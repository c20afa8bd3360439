// Internal: the Android-style reporting facade.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORTrackingEvent.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingMacroContext.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/response/QORTrackingURLGroup.h"

namespace qor {

class ReportService;
struct Bid;

// The Android-style reporting facade: takes an ad as a loose dictionary (Android key names such as "showMurls",
// "clickMurls", "dstartMurls") or as a bid, picks the tracking URLs of one event and hands them to the caller's
// report service, which fills the macros, deduplicates and fires them. Beside that it keeps:
//   - a process-wide record of report keys (ad id and URL name), so that deep-link success and failure are
//     reported at most once per ad. The ad id is the first non-blank text of "us", "id" and "bidId"; ads without
//     one all share the empty id, and so share the gate: after one such ad's deep link is reported, the next
//     one's is not.
//   - the last touch on an ad, whose click macros stand in when a caller passes no macro context.
// The submit operations block until the report service has fired the URLs (call them on a task) and answer with
// its result; a gate that refuses answers with the empty result. Any thread may call; the lock is never held
// while the report service runs.
class StatisticsHelper {
public:
    StatisticsHelper() = delete;

    using AdData = platform::JsonObject;
    using MacroContext = std::optional<QORTrackingMacroContext>;
    using Timeout = std::optional<double>;

    static ReportBatchResult submitExposureAction(ReportService& reportService, const AdData& data,
                                                  const QORTrackingContext& context, const MacroContext& macroContext,
                                                  Timeout timeout);
    static ReportBatchResult submitExposureAction(ReportService& reportService, const Bid& bid,
                                                  const QORTrackingContext& context, const MacroContext& macroContext,
                                                  Timeout timeout);
    static ReportBatchResult submitClickAction(ReportService& reportService, const AdData& data,
                                               const QORTrackingContext& context, const MacroContext& macroContext,
                                               Timeout timeout);
    static ReportBatchResult submitClickAction(ReportService& reportService, const Bid& bid,
                                               const QORTrackingContext& context, const MacroContext& macroContext,
                                               Timeout timeout);
    static ReportBatchResult submitCloseAction(ReportService& reportService, const AdData& data,
                                               const QORTrackingContext& context, const MacroContext& macroContext,
                                               Timeout timeout);
    static ReportBatchResult submitVideoStartAction(ReportService& reportService, const AdData& data,
                                                    const QORTrackingContext& context, const MacroContext& macroContext,
                                                    Timeout timeout);
    static ReportBatchResult submitVideoEndAction(ReportService& reportService, const AdData& data,
                                                  const QORTrackingContext& context, const MacroContext& macroContext,
                                                  Timeout timeout);
    static ReportBatchResult submitVideoSkipAction(ReportService& reportService, const AdData& data,
                                                   const QORTrackingContext& context, const MacroContext& macroContext,
                                                   Timeout timeout);
    static ReportBatchResult submitVideoCloseAction(ReportService& reportService, const AdData& data,
                                                    const QORTrackingContext& context, const MacroContext& macroContext,
                                                    Timeout timeout);

    // The same seven with a supplier, which is not used.
    static ReportBatchResult submitExposureAction(ReportService& reportService, const AdData& data,
                                                  const QORTrackingContext& context,
                                                  const platform::JsonValue& supplier, const MacroContext& macroContext,
                                                  Timeout timeout);
    static ReportBatchResult submitClickAction(ReportService& reportService, const AdData& data,
                                               const QORTrackingContext& context, const platform::JsonValue& supplier,
                                               const MacroContext& macroContext, Timeout timeout);
    static ReportBatchResult submitCloseAction(ReportService& reportService, const AdData& data,
                                               const QORTrackingContext& context, const platform::JsonValue& supplier,
                                               const MacroContext& macroContext, Timeout timeout);
    static ReportBatchResult submitVideoStartAction(ReportService& reportService, const AdData& data,
                                                    const QORTrackingContext& context,
                                                    const platform::JsonValue& supplier,
                                                    const MacroContext& macroContext, Timeout timeout);
    static ReportBatchResult submitVideoEndAction(ReportService& reportService, const AdData& data,
                                                  const QORTrackingContext& context,
                                                  const platform::JsonValue& supplier, const MacroContext& macroContext,
                                                  Timeout timeout);
    static ReportBatchResult submitVideoSkipAction(ReportService& reportService, const AdData& data,
                                                   const QORTrackingContext& context,
                                                   const platform::JsonValue& supplier,
                                                   const MacroContext& macroContext, Timeout timeout);
    static ReportBatchResult submitVideoCloseAction(ReportService& reportService, const AdData& data,
                                                    const QORTrackingContext& context,
                                                    const platform::JsonValue& supplier,
                                                    const MacroContext& macroContext, Timeout timeout);

    static ReportBatchResult submitDownloadStartAction(ReportService& reportService, const AdData& data,
                                                       const QORTrackingContext& context,
                                                       const MacroContext& macroContext, Timeout timeout);
    static ReportBatchResult submitDownloadEndAction(ReportService& reportService, const AdData& data,
                                                     const QORTrackingContext& context,
                                                     const MacroContext& macroContext, Timeout timeout);
    static ReportBatchResult submitInstallAction(ReportService& reportService, const AdData& data,
                                                 const QORTrackingContext& context, const MacroContext& macroContext,
                                                 Timeout timeout);
    // Only the given list, trimmed, as the installed event's URLs.
    static ReportBatchResult submitInstallEndAction(ReportService& reportService,
                                                    const std::vector<std::string>& installEndMurls,
                                                    const QORTrackingContext& context, const MacroContext& macroContext,
                                                    Timeout timeout);
    static ReportBatchResult submitOpenAppAction(ReportService& reportService, const AdData& data,
                                                 const QORTrackingContext& context, const MacroContext& macroContext,
                                                 Timeout timeout);
    // Once per ad (URL name "deeplinkSucc").
    static ReportBatchResult submitDeepLinkAction(ReportService& reportService, const AdData& data,
                                                  const QORTrackingContext& context, const MacroContext& macroContext,
                                                  Timeout timeout);
    // Once per ad (URL name "deeplinkFail").
    static ReportBatchResult submitDeepLinkFailAction(ReportService& reportService, const AdData& data,
                                                      const QORTrackingContext& context,
                                                      const MacroContext& macroContext, Timeout timeout);
    // The event of the first non-empty list among "showMurls", "clickMurls", "closeMurls", "videoStartMurls",
    // "videoEndMurls", "videoSkipMurls", "videoCloseMurls", "dstartMurls", "dendMurls", "installMurls",
    // "openAppMurls", "deeplinkSucc" and "deeplinkFail" (the deep links with their once-per-ad gates); without one,
    // a show to the first URL of "url", or the empty result when that is empty too.
    static ReportBatchResult submitGeneralAction(ReportService& reportService, const AdData& data,
                                                 const QORTrackingContext& context, const MacroContext& macroContext,
                                                 Timeout timeout);

    // The dictionary's lists under their Android keys; the quartile, error, mute, pause, resume and reward lists
    // stay empty.
    static QORTrackingURLGroup trackingGroup(const AdData& data);
    // The event's URLs with the macros filled from the context exactly as given.
    static std::vector<std::string> resolveURLs(QORTrackingEvent event, const AdData& data,
                                                const MacroContext& macroContext);

    static bool isEventReported(const AdData& data, std::string_view urlName);
    static void eventReported(const AdData& data, std::string_view urlName);
    // Records the key; true exactly when it was not recorded before (one step, so of concurrent callers exactly
    // one gets true).
    static bool recordIfFirstReport(const AdData& data, std::string_view urlName);
    // Forgets the report keys of exactly this ad (trimmed id), not those of an ad whose id merely begins with it.
    static void clearExposureRecord(std::optional<std::string_view> adId);
    static void clearExposureRecord(const AdData& data);
    // Forgets all report keys; the stored touch stays.
    static void resetReport();

    static void setTouchInfo(std::shared_ptr<APITouchInfo> touchInfo);
    static std::shared_ptr<APITouchInfo> getTouchInfo();
    // A given context as it is; else the click macros of the stored touch, or nothing without one.
    static MacroContext resolveMacroContext(const MacroContext& macroContext);

    // Each text trimmed of white space and line breaks, the blank ones dropped, the order kept.
    static std::vector<std::string> trimmedURLs(const std::vector<std::string>& urls);
};

}  // namespace qor
