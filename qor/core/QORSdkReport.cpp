// The SDK object's report core and the public report forms around it.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/SDKRequestValidator.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/decimal/Decimal.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/text/NumberText.h"
#include "qor/protocol_v2/QORSDKV2EventClient.h"
#include "qor/reporting/MacroContext.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/reporting/ReportContext.h"
#include "qor/reporting/ReportService.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/CryptoService.h"

namespace qor {

namespace {

// One event's entry in the trace: the stage to record it under, and the counter to move. An empty
// metric means the event is traced without being counted.
struct TraceMark {
    QORAdTraceStage stage = QORAdTraceStage::requestStart;
    std::optional<QORMetricKey> metric;
};

// How an event shows in its trace and which counter it moves.
TraceMark traceMark(ReportEventType event) {
    using E = ReportEventType;
    using S = QORAdTraceStage;
    // Several events share a stage, so the stage alone does not tell them apart. performReport
    // adds the event's name to the trace message for that.
    switch (event) {
        case E::requestDown: return {S::requestStart, std::nullopt};
        case E::show: return {S::exposure, QORMetricKey::show};
        case E::click: return {S::click, QORMetricKey::click};
        // Both deeplink outcomes sit in the click stage but move no counter. A click followed by
        // deeplinkSuccess therefore counts as one click, not two.
        case E::deeplinkSuccess:
        case E::deeplinkFail: return {S::click, std::nullopt};
        case E::close:
        case E::playClose: return {S::close, std::nullopt};
        case E::play:
        case E::videoStart:
        case E::videoFirstQuartile:
        case E::videoMidpoint:
        case E::videoThirdQuartile:
        case E::videoMute:
        case E::videoUnmute:
        case E::videoPause:
        case E::videoResume: return {S::videoStart, std::nullopt};
        // Either of these two events moves videoCompleted. The reward below shares their stage but
        // has its own counter, so a completed video that also earns a reward moves one of each.
        case E::played:
        case E::videoEnd: return {S::videoEnd, QORMetricKey::videoCompleted};
        case E::rewardEarned: return {S::videoEnd, QORMetricKey::reward};
        case E::playSkip:
        case E::videoSkip:
        case E::splashSkip: return {S::videoSkip, std::nullopt};
        // Events without a case, such as win, loss, open and install, land here and move no
        // counter. A newly added event does the same without a compiler warning, so give it a case
        // if it needs a stage or counter of its own.
        default: return {S::requestEnd, std::nullopt};
    }
}

// The macro values of one report, read now: the event times, and the click point's position toward zero in every
// position pair (with a duration of 0) when both coordinates are finite and fit.
MacroContext reportMacroContext(std::optional<platform::ui::Point> point, std::optional<std::string> auctionPriceAES,
                                const std::optional<std::string>& reason) {
    MacroContext macro;
    const auto clock = platform::Clock::current();
    // The clock gives seconds with a fraction: 12.5 becomes 12500 in the millisecond field.
    macro.eventTimestampMillis = platform::text::saturatingInt64(clock->now().secondsSince1970 * 1000.0);
    macro.eventTimestampSeconds = platform::text::saturatingInt64(clock->now().secondsSince1970);
    if (point) {
        const auto x = platform::text::truncatedInt64(point->x);
        const auto y = platform::text::truncatedInt64(point->y);
        // The coordinates are taken together or not at all. A point of (12.7, -3.9) gives 12 and
        // -3, while a NaN in either one leaves every position and the duration unset.
        if (x && y) {
            // Only one point is known per click, so press, release and slot positions all receive
            // the same value, which is consistent with the zero duration below.
            macro.downX = macro.upX = macro.absoluteDownX = macro.absoluteUpX = macro.slotX = *x;
            macro.downY = macro.upY = macro.absoluteDownY = macro.absoluteUpY = macro.slotY = *y;
            macro.duration = 0;
        }
    }
    macro.auctionPriceAES = std::move(auctionPriceAES);
    macro.auctionReason = reason;
    return macro;
}

// Builds the answer for a report that never reaches the report service. The counts keep their
// defaults, and the status tells the cases apart: allFailed for a bid that does not validate,
// empty when there is no service yet.
ReportBatchResult refusedReport(ReportBatchStatus status, QORError error) {
    ReportBatchResult result;
    result.status = status;
    result.summaryError = std::move(error);
    return result;
}

}  // namespace

// Runs in two halves. On the caller's thread it settles the ids, records the trace, validates,
// copies the services and builds the report; a task then sends it. A refusal calls the completion
// before this function returns, whereas an accepted report calls it later, so callers must cope
// with both. An empty completion is allowed throughout.
void QORSdk::performReport(const Bid& bid, ReportEventType event, const std::optional<QORAdReportContext>& context,
                           std::optional<QORAdType> adType, std::optional<platform::ui::Point> point,
                           const std::optional<std::string>& reason,
                           const std::optional<platform::Decimal>& auctionPrice, ReportCompletion completion) {
    QORLogger& logger = QORLogger::shared();
    const std::string caseName(toString(event));
    // A missing context is logged but does not stop the report; the ids and ad type then come from
    // the bid and the adType argument.
    if (!context) {
        logger.log(QORLogLevel::warning, "legacy_uncontrolled report event=" + std::string(eventName(event)),
                   QORErrorModule::report, "report");
    }
    std::string traceId;
    std::string requestId;
    QORAdType reportedType = QORAdType::native;
    std::optional<std::string> placementId;
    // With a context, the bid's own ids and the adType argument are ignored here, so reports made
    // through one context share its trace and request ids.
    if (context) {
        traceId = context->requestContext().traceId;
        requestId = context->requestContext().requestId;
        reportedType = context->adType();
        placementId = context->mediaSiteId();
    } else {
        // The bid's impid serves as both request id and placement id. A bid with id "b1" and impid
        // "p9" gives trace "b1", request "p9" and placement "p9". With neither set, both ids are
        // generated for this call and the placement stays empty, so two such reports do not share
        // a trace.
        traceId = bid.id ? *bid.id : QORTraceGenerator::makeTraceId();
        requestId = bid.impid ? *bid.impid : QORTraceGenerator::makeRequestId();
        reportedType = adType.value_or(QORAdType::native);
        placementId = bid.impid;
    }

    const TraceMark mark = traceMark(event);
    // This comes before validation and the service check, so a refused report still leaves a trace
    // and moves its counter. Moving it below those returns would change what the counters mean.
    QORAdTracker::shared().record(traceId, requestId, reportedType, placementId, mark.stage, "report event=" + caseName,
                                  mark.metric);

    if (auto invalid = SDKRequestValidator::validateReportBid(bid, event, context)) {
        // Log before the error is moved into the result below; afterwards its text may be gone.
        logger.log(QORLogLevel::error, invalid->debugDescription, QORErrorModule::sdk, "report");
        if (completion) completion(refusedReport(ReportBatchStatus::allFailed, std::move(*invalid)));
        return;
    }

    std::shared_ptr<ReportService> reportService;
    std::shared_ptr<CryptoService> cryptoService;
    std::optional<QORError> storedError;
    {
        // The lock covers just these three copies. The shared pointers keep both services alive
        // after it is released, even if the fields are replaced meanwhile, and the logging,
        // encryption and host completion below run without holding it.
        std::lock_guard guard(lock_);
        reportService = fields_->reportService;
        cryptoService = fields_->cryptoService;
        storedError = fields_->initializationError;
    }
    // The service is checked after validation, so a bad bid reported before start-up gets the
    // validation error rather than this one.
    if (!reportService) {
        logger.log(QORLogLevel::warning, "report called before initialize event=" + caseName, QORErrorModule::sdk,
                   "report");
        if (completion) {
            // An error stored by a failed initialization tells the host more than the general "not
            // initialized" one, so it takes precedence.
            completion(refusedReport(ReportBatchStatus::empty,
                                     storedError ? std::move(*storedError) : sdk_errors::notInitialized("report")));
        }
        return;
    }

    // An explicit auction price wins. Only a show falls back to the bid's price: a show with
    // bid.price 250 and no argument uses 250, while a win without an argument goes on with no
    // price.
    std::optional<platform::Decimal> price = auctionPrice;
    if (!price && event == ReportEventType::show && bid.price) price = platform::Decimal::fromInt64(*bid.price);
    std::optional<std::string> encryptedPrice;
    // The price may still be empty here and is passed on as it is. Without a crypto service the
    // encrypted price stays empty and the report is sent anyway.
    if (cryptoService) encryptedPrice = cryptoService->encryptAuctionPrice(price);

    ReportContext report;
    report.bid = bid;
    report.eventType = event;
    // The event times are read here, on the caller's thread, so they mark when the report was made
    // and not when the task gets to send it.
    report.macroContext = reportMacroContext(point, std::move(encryptedPrice), reason);
    report.requestId = requestId;
    report.traceId = traceId;
    report.adType = reportedType;
    report.placementId = placementId;
    // The context's bid id comes first, then the bid's own; both may be absent. The condition
    // groups as (context && context->bidId()), so a null context is never dereferenced.
    report.bidId = context && context->bidId() ? context->bidId() : bid.id;
    if (context) {
        // The context's own policy overrides the one in its strategy decision. If neither has one,
        // or there is no context, the report carries no policy.
        report.reportPolicy = context->reportPolicy();
        if (!report.reportPolicy && context->strategyDecision()) {
            report.reportPolicy = context->strategyDecision()->reportPolicy;
        }
        report.strategyDecision = context->strategyDecision();
    }

    // Untracked: shutdown and start-up do not cancel it, and it keeps the service it copied. It waits for nothing:
    // its URLs are started transfers, and it ends where their last answer arrives.
    platform::Task<void>::runHandingOn([self = shared_from_this(), report = std::move(report), reportService,
                                        completion = std::move(completion),
                                        caseName = std::string(caseName)](platform::TaskFinish finish) mutable {
        // The event client is optional and gets the event before the service starts its batch. The
        // request id, trace id and ad type were set on both paths above, so dereferencing them
        // holds; the placement id may be missing and becomes an empty string.
        if (auto eventClient = self->sdkV2EventClient()) {
            eventClient->enqueue(report.eventType, &report.bid, *report.requestId, *report.traceId,
                                 report.placementId.value_or(""), *report.adType);
        }
        // The name and completion are moved out of the task's captures, which is why the task's
        // lambda is mutable. The finish handle is copied into the callback, so the task stays open
        // until the batch answers.
        reportService->startReportBatch(
            report, std::nullopt,
            [caseName = std::move(caseName), completion = std::move(completion), finish](ReportBatchResult result) {
                // Logged whether or not the host asked for a result. Two successes out of three
                // read as "success=2/3".
                QORLogger::shared().log(QORLogLevel::info,
                                        "report event=" + caseName + " success=" + std::to_string(result.successCount) +
                                            "/" + std::to_string(result.total) +
                                            " status=" + std::string(toString(result.status)),
                                        QORErrorModule::sdk, "report");
                // Every path from here must call finish once: this one, the direct call and the
                // queued one. A path that misses it would leave the task unfinished.
                if (!completion) return finish();
                // The host's code never runs where the answers arrive (the HTTP session's delegate queue, whose
                // other completions it would hold up), only on a worker of its own.
                if (!platform::DispatchQueue::currentSerial()) {
                    // No serial queue is current, so host code can run right here without holding
                    // one up.
                    completion(result);
                    return finish();
                }
                // The finish call travels with the completion, so the task ends after the host's
                // code has returned. The completion is copied because this callback is not mutable
                // and its captures are const; the result is a parameter and can be moved.
                platform::DispatchQueue::global()->async([completion, result = std::move(result), finish] {
                    // Declared first so that it covers both the completion and the finish call, as
                    // the worker does not run inside the task by itself.
                    const platform::CurrentTaskScope scope(finish.context());
                    completion(result);
                    finish();
                });
            });
    });
}

// Translates a tracking event into its report event and sends it through performReport. Events
// outside the five cases are logged at debug level and dropped, without a trace or a counter.
void QORSdk::reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context, QORTrackingEvent event) {
    std::optional<ReportEventType> reported;
    switch (event) {
        case QORTrackingEvent::open: reported = ReportEventType::open; break;
        case QORTrackingEvent::download: reported = ReportEventType::download; break;
        case QORTrackingEvent::downloaded: reported = ReportEventType::downloaded; break;
        case QORTrackingEvent::install: reported = ReportEventType::install; break;
        case QORTrackingEvent::installed: reported = ReportEventType::installed; break;
        default: break;
    }
    if (!reported) {
        QORLogger::shared().log(QORLogLevel::debug,
                                "ignore unsupported action tracking event=" + std::string(toString(event)),
                                QORErrorModule::report, "actionTracking");
        return;
    }
    // No ad type is passed because the context supplies it. The completion is empty, so the
    // outcome appears only in the log.
    performReport(bid, *reported, context, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
}

// The one-event form; the bid is copied into the by-value parameter of the list form.
void QORSdk::reportLoadStageEvent(ReportEventType event, const Bid& bid, const std::string& requestId,
                                  const std::string& traceId, const std::string& placementId, QORAdType adType,
                                  const std::shared_ptr<ReportService>& reportService,
                                  const MacroContext& macroContext) {
    reportLoadStageEvents({event}, bid, requestId, traceId, placementId, adType, reportService, macroContext);
}

// Builds one report and sends it for each event in list order. Unlike performReport, it neither
// validates the bid nor records a trace, and it uses the service it is given, which must not be
// null.
void QORSdk::reportLoadStageEvents(const std::vector<ReportEventType>& events, Bid bid, const std::string& requestId,
                                   const std::string& traceId, const std::string& placementId, QORAdType adType,
                                   const std::shared_ptr<ReportService>& reportService,
                                   const MacroContext& macroContext) {
    ReportContext report;
    report.bid = std::move(bid);
    report.macroContext = macroContext;
    report.requestId = requestId;
    report.traceId = traceId;
    report.adType = adType;
    report.placementId = placementId;
    sendLoadStageEvents(report, events, reportService, sdkV2EventClient());
}

// One report object is reused for the whole list, and only its event type changes between events.
// The caller must have set the request id, trace id, placement id and ad type, since they are
// dereferenced unchecked when there is an event client. That client may be null; the service may
// not.
void QORSdk::sendLoadStageEvents(ReportContext& report, std::span<const ReportEventType> events,
                                 const std::shared_ptr<ReportService>& reportService,
                                 const std::shared_ptr<QORSDKV2EventClient>& eventClient) {
    // Replaces any bid id already in the report, so the bid must be in place before this call.
    report.bidId = report.bid.id;
    for (ReportEventType event : events) {
        if (eventClient) {
            eventClient->enqueue(event, &report.bid, *report.requestId, *report.traceId, *report.placementId,
                                 *report.adType);
        }
        // Must be set before the batch call, which reads the event from the report. After the loop
        // the caller's report holds the last event sent.
        report.eventType = event;
        (void)reportService->reportBatch(report, std::nullopt);
    }
}

// Stamps the request's identity and size onto a bid, overwriting what was there and leaving its
// other fields alone. Since the bid's id becomes the request id, a report sent by
// sendLoadStageEvents then has the same value for both.
void QORSdk::setLoadStageBid(Bid& bid, const AdLoadRequest& request, const std::string& requestId) {
    bid.id = requestId;
    bid.impid = request.mediaSiteId;
    bid.w = request.width;
    bid.h = request.height;
}

// Returns a copy taken under the lock, so the service outlives a later change of the field for as
// long as the caller holds it. It may be null, and callers must check.
std::shared_ptr<ReportService> QORSdk::reportService() const {
    std::lock_guard guard(lock_);
    return fields_->reportService;
}

// ---- the public forms -----------------------------------------------------------------------------------------

namespace {
// Keeps the long argument lists below readable. After the event, the order is context, ad type,
// point, reason, auction price, completion.
constexpr std::nullopt_t none = std::nullopt;
}  // namespace

// As in the groups below, the forms without a completion pass an explicit empty one, which selects
// the overload that does the work.
void QORSdk::reportExposure(const Bid& bid) { reportExposure(bid, ReportCompletion{}); }
void QORSdk::reportExposure(const Bid& bid, const QORAdReportContext& context) {
    reportExposure(bid, context, ReportCompletion{});
}
void QORSdk::reportExposure(const Bid& bid, ReportCompletion completion) {
    // Without a context the form has to name an ad type itself; native is also what performReport
    // falls back to.
    performReport(bid, ReportEventType::show, none, QORAdType::native, none, none, none, std::move(completion));
}
void QORSdk::reportExposure(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion) {
    // The ad type is left empty because performReport takes it from the context.
    performReport(bid, ReportEventType::show, context, none, none, none, none, std::move(completion));
}

// The point may be empty; the click is still reported and counted, but its position macros stay
// unset.
void QORSdk::reportClick(const Bid& bid, std::optional<platform::ui::Point> point) {
    reportClick(bid, point, ReportCompletion{});
}
void QORSdk::reportClick(const Bid& bid, const QORAdReportContext& context, std::optional<platform::ui::Point> point) {
    reportClick(bid, context, point, ReportCompletion{});
}
void QORSdk::reportClick(const Bid& bid, std::optional<platform::ui::Point> point, ReportCompletion completion) {
    performReport(bid, ReportEventType::click, none, QORAdType::native, point, none, none, std::move(completion));
}
void QORSdk::reportClick(const Bid& bid, const QORAdReportContext& context, std::optional<platform::ui::Point> point,
                         ReportCompletion completion) {
    performReport(bid, ReportEventType::click, context, none, point, none, none, std::move(completion));
}

void QORSdk::reportClose(const Bid& bid) { reportClose(bid, ReportCompletion{}); }
void QORSdk::reportClose(const Bid& bid, const QORAdReportContext& context) {
    reportClose(bid, context, ReportCompletion{});
}
// Traced in the close stage with no counter, so closing an ad does not alter any metric.
void QORSdk::reportClose(const Bid& bid, ReportCompletion completion) {
    performReport(bid, ReportEventType::close, none, QORAdType::native, none, none, none, std::move(completion));
}
void QORSdk::reportClose(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion) {
    performReport(bid, ReportEventType::close, context, none, none, none, none, std::move(completion));
}

void QORSdk::reportVideoEvent(const Bid& bid, QORVideoEvent event) { reportVideoEvent(bid, event, ReportCompletion{}); }
void QORSdk::reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) {
    reportVideoEvent(bid, context, event, ReportCompletion{});
}
// The video event is first mapped to a report event, which decides the stage and counter: a mute
// is only traced, while a finished video is also counted.
void QORSdk::reportVideoEvent(const Bid& bid, QORVideoEvent event, ReportCompletion completion) {
    performReport(bid, reportEventType(event), none, QORAdType::video, none, none, none, std::move(completion));
}
void QORSdk::reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event,
                              ReportCompletion completion) {
    performReport(bid, reportEventType(event), context, none, none, none, none, std::move(completion));
}

void QORSdk::reportRewardEarned(const Bid& bid) { reportRewardEarned(bid, ReportCompletion{}); }
void QORSdk::reportRewardEarned(const Bid& bid, const QORAdReportContext& context) {
    reportRewardEarned(bid, context, ReportCompletion{});
}
// Assumes a rewarded video when there is no context; a reward from another ad type needs the
// context form to be recorded under its own type.
void QORSdk::reportRewardEarned(const Bid& bid, ReportCompletion completion) {
    performReport(bid, ReportEventType::rewardEarned, none, QORAdType::rewardedVideo, none, none, none,
                  std::move(completion));
}
void QORSdk::reportRewardEarned(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion) {
    performReport(bid, ReportEventType::rewardEarned, context, none, none, none, none, std::move(completion));
}

void QORSdk::reportSplashSkip(const Bid& bid) { reportSplashSkip(bid, ReportCompletion{}); }
void QORSdk::reportSplashSkip(const Bid& bid, const QORAdReportContext& context) {
    reportSplashSkip(bid, context, ReportCompletion{});
}
// A splash skip shares the videoSkip trace stage with the video skips; the splash ad type recorded
// here is what sets it apart.
void QORSdk::reportSplashSkip(const Bid& bid, ReportCompletion completion) {
    performReport(bid, ReportEventType::splashSkip, none, QORAdType::splash, none, none, none, std::move(completion));
}
void QORSdk::reportSplashSkip(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion) {
    performReport(bid, ReportEventType::splashSkip, context, none, none, none, none, std::move(completion));
}

void QORSdk::reportDeeplinkResult(const Bid& bid, bool success) {
    reportDeeplinkResult(bid, success, ReportCompletion{});
}
void QORSdk::reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success) {
    reportDeeplinkResult(bid, context, success, ReportCompletion{});
}
// The flag picks between two separate events, so a failed deeplink is sent as a report of its own
// rather than as a failed report.
void QORSdk::reportDeeplinkResult(const Bid& bid, bool success, ReportCompletion completion) {
    performReport(bid, success ? ReportEventType::deeplinkSuccess : ReportEventType::deeplinkFail, none,
                  QORAdType::native, none, none, none, std::move(completion));
}
void QORSdk::reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success,
                                  ReportCompletion completion) {
    performReport(bid, success ? ReportEventType::deeplinkSuccess : ReportEventType::deeplinkFail, context, none, none,
                  none, none, std::move(completion));
}

void QORSdk::reportWin(const Bid& bid, const std::optional<platform::Decimal>& auctionPrice) {
    reportWin(bid, auctionPrice, ReportCompletion{});
}
// Wins have no context form, so each one logs the warning about a missing context and carries no
// report policy. An empty price stays empty, because the fallback to the bid's price applies to
// shows alone.
void QORSdk::reportWin(const Bid& bid, const std::optional<platform::Decimal>& auctionPrice,
                       ReportCompletion completion) {
    performReport(bid, ReportEventType::win, none, QORAdType::native, none, none, auctionPrice, std::move(completion));
}

void QORSdk::reportLoss(const Bid& bid, const std::optional<std::string>& reason) {
    reportLoss(bid, reason, ReportCompletion{});
}
// The reason goes unchanged into the auctionReason macro and may be empty. As with a win, the ids
// come from the bid.
void QORSdk::reportLoss(const Bid& bid, const std::optional<std::string>& reason, ReportCompletion completion) {
    performReport(bid, ReportEventType::loss, none, QORAdType::native, none, reason, none, std::move(completion));
}

}  // namespace qor
