/*
 * Turns an ad event into requests to its tracking URLs and condenses the answers into one batch
 * result. The waited and the started road both pass through prepare, which may drop the event,
 * then the dispatcher, then summarize, so they skip, log and count alike. Reports of the older
 * kind are first mapped to a tracking event and context and then join the same road. The memory of
 * earlier events sits in the shared deduplicator, so prepare asks it after the checks that can
 * drop an event for other reasons.
 */
#include "qor/reporting/DefaultReportService.h"

#include <memory>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/QORLegacyReportCompatibility.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingLogger.h"
#include "qor/strategy/QORReportPolicyResolver.h"

namespace qor {

namespace {

QORRequestContext makeRequestContext(const QORTrackingContext& context, std::string operation) {
    return QORRequestContext{.module = QORErrorModule::report,
                             .operation = std::move(operation),
                             .traceId = context.traceId,
                             .requestId = context.requestId,
                             .startTime = platform::Date::now()};
}

// No failure means no error, which also covers a batch without results. One success is enough to
// make the error a warning: 2 successes and 1 failure give "partial failed event=click success=2
// failed=1", while 0 and 1 give the all-failed error.
std::optional<QORError> summaryError(QORTrackingEvent event, const QORTrackingContext& context,
                                     std::int64_t successCount, std::int64_t failedCount) {
    if (failedCount == 0) return std::nullopt;
    const QORErrorContext errorContext{.module = QORErrorModule::report,
                                       .operation = "track",
                                       .statusCode = std::nullopt,
                                       .requestId = context.requestId,
                                       .traceId = context.traceId,
                                       .underlyingErrorDescription = std::nullopt};
    const std::string name(toString(event));
    if (successCount > 0) {
        return QORError(QORErrorCode::reportPartiallyFailed, errorContext, "上报部分失败",
                        "partial failed event=" + name + " success=" + std::to_string(successCount) +
                            " failed=" + std::to_string(failedCount),
                        QORErrorDomain::metrics, QORErrorLevel::warning, QORErrorStage::metrics);
    }
    return QORError(QORErrorCode::reportAllFailed, errorContext, "上报全部失败", "all failed event=" + name,
                    QORErrorDomain::metrics, QORErrorLevel::error, QORErrorStage::metrics);
}

ReportBatchStatus statusOf(std::int64_t total, std::int64_t successCount) {
    // Zero has to be tested first, since 0 successes of 0 would otherwise pass as allSuccess.
    // After that 3 of 3 is allSuccess, 2 of 3 partial and 0 of 3 allFailed.
    if (total == 0) return ReportBatchStatus::empty;
    if (successCount == total) return ReportBatchStatus::allSuccess;
    return successCount > 0 ? ReportBatchStatus::partial : ReportBatchStatus::allFailed;
}

}  // namespace

// The macro service, the resolver and the deduplicator are used without a null check, so they must
// be set. The configuration provider may be empty, since defaultTimeout tests it first.
DefaultReportService::DefaultReportService(ConfigProvider configProvider,
                                           std::shared_ptr<MacroReplaceService> macroReplaceService,
                                           std::shared_ptr<HTTPClient> httpClient,
                                           std::shared_ptr<QORTrackingURLResolving> resolver,
                                           std::shared_ptr<QORTrackingDeduplicator> deduplicator)
    : configProvider_(std::move(configProvider)),
      macroReplaceService_(std::move(macroReplaceService)),
      resolver_(std::move(resolver)),
      dispatcher_(std::move(httpClient)),
      deduplicator_(std::move(deduplicator)) {}

double DefaultReportService::defaultTimeout() const {
    if (configProvider_) {
        if (const auto configuration = configProvider_()) return configuration->reportTimeout;
    }
    // Built on first use and kept, so later calls without a configuration do not construct one
    // each time.
    static const double kSettingDefault = QORConfiguration().reportTimeout;
    return kSettingDefault;
}

// Gives nothing when the event is dropped, and the callers answer that with an empty batch. The
// order matters: asking the deduplicator also marks the event as seen, so an event stopped by the
// policy or for want of URLs must leave before that, or a later valid one would be taken for a
// repeat.
auto DefaultReportService::prepare(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                   const QORTrackingContext& context,
                                   const std::optional<QORTrackingMacroContext>& macroContext,
                                   std::optional<double> timeout) -> std::optional<Prepared> {
    QORRequestContext requestContext = makeRequestContext(context, "track");
    const QORReportPolicy* policy = context.reportPolicy ? &*context.reportPolicy : nullptr;

    if (!QORReportPolicyResolver::shouldTrack(event, policy)) {
        QORTrackingLogger::logSkip("report_policy_disabled", event, context, requestContext);
        return std::nullopt;
    }
    const std::vector<std::string>& urls = tracking.urls(event);
    if (urls.empty()) {
        QORTrackingLogger::logSkip("no_tracking_urls", event, context, requestContext);
        return std::nullopt;
    }
    if (const auto missing = QORReportPolicyResolver::missingRequiredMacros(urls, policy); !missing.empty()) {
        QORLogger::shared().log(QORLogLevel::warning,
                                "report macro warning missing=" + platform::text::joined(missing, ",") +
                                    " event=" + std::string(toString(event)),
                                QORErrorModule::report, "track", requestContext);
    }
    // Without a policy, or with one that sets no window, the deduplicator falls back to its own
    // default.
    const std::optional<double> window = policy ? policy->dedupeWindowSeconds : std::nullopt;
    if (!deduplicator_->shouldTrack(event, context, window)) {
        QORTrackingLogger::logSkip("deduplicated", event, context, requestContext);
        return std::nullopt;
    }

    Prepared prepared;
    prepared.filled = macroContext ? resolver_->resolve(urls, macroContext)
                                   : macroReplaceService_->replace(urls, MacroContext::now());
    // Counted before the macros are filled; the summary line shows it beside the number of
    // results.
    prepared.listed = urls.size();
    prepared.limit = timeout ? *timeout : defaultTimeout();
    prepared.operation = "track_" + std::string(toString(event));
    // Moved only here, because the skip lines and the macro warning above still read it.
    prepared.requestContext = std::move(requestContext);
    return prepared;
}

// Counts come from the results and not from the listed URLs. It is static and takes all it needs
// as arguments, so the callback in startTrack can call it without holding on to the service.
ReportBatchResult DefaultReportService::summarize(QORTrackingEvent event, const QORTrackingContext& context,
                                                  const Prepared& prepared, std::vector<ReportURLResult> results) {
    const auto total = static_cast<std::int64_t>(results.size());
    std::int64_t successCount = 0;
    for (const ReportURLResult& result : results) successCount += result.success ? 1 : 0;
    const std::int64_t failedCount = total - successCount;

    QORTrackingLogger::logSummary(event, context, static_cast<std::int64_t>(prepared.listed), total, successCount,
                                  failedCount, prepared.requestContext);
    // The failure lines read the results, which are moved into the returned value below, so they
    // are written first.
    if (failedCount > 0) QORTrackingLogger::logFailures(results, event, context, prepared.requestContext);
    return ReportBatchResult{.total = total,
                             .successCount = successCount,
                             .failedCount = failedCount,
                             .status = statusOf(total, successCount),
                             .results = std::move(results),
                             .summaryError = summaryError(event, context, successCount, failedCount)};
}

ReportBatchResult DefaultReportService::track(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                              const QORTrackingContext& context,
                                              const std::optional<QORTrackingMacroContext>& macroContext,
                                              std::optional<double> timeout) {
    const auto prepared = prepare(event, tracking, context, macroContext, timeout);
    if (!prepared) return ReportBatchResult::empty();
    return summarize(event, context, *prepared,
                     dispatcher_.dispatch(prepared->filled, context, prepared->limit, prepared->operation));
}

// When prepare drops the event, the completion runs at once, before this returns; otherwise it
// runs when the dispatcher hands over the results.
void DefaultReportService::startTrack(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                      const QORTrackingContext& context,
                                      const std::optional<QORTrackingMacroContext>& macroContext,
                                      std::optional<double> timeout, BatchCompletion completion) {
    auto prepared = prepare(event, tracking, context, macroContext, timeout);
    if (!prepared) return completion(ReportBatchResult::empty());
    // The answers can arrive after this call has returned, so the prepared batch moves to shared
    // ownership and the callback keeps it alive, together with its own copy of the context; the
    // caller's references may be gone by then.
    auto shared = std::make_shared<const Prepared>(std::move(*prepared));
    dispatcher_.start(
        shared->filled, context, shared->limit, shared->operation,
        [event, context, shared, completion = std::move(completion)](std::vector<ReportURLResult> results) {
            completion(summarize(event, context, *shared, std::move(results)));
        });
}

// Drops the summary and keeps the results of the single URLs; a skipped event gives an empty list.
std::vector<ReportURLResult> DefaultReportService::report(const ReportContext& context, std::optional<double> timeout) {
    return reportBatch(context, timeout).results;
}

ReportBatchResult DefaultReportService::reportBatch(const ReportContext& context, std::optional<double> timeout) {
    const auto event = QORLegacyReportCompatibility::mapTrackingEvent(context.eventType);
    if (!event) {
        // Every load sends several of these; the line is built only when it would be written.
        if (QORLogger::shared().wouldLog(QORLogLevel::info)) {
            QORLogger::shared().log(
                QORLogLevel::info,
                "track skip reason=legacy_event_not_tracking legacyEvent=" + std::string(eventName(context.eventType)),
                QORErrorModule::report, "reportBatch",
                makeRequestContext(QORLegacyReportCompatibility::mapTrackingContext(context), "reportBatch"));
        }
        return ReportBatchResult::empty();
    }
    // A macro context is passed in each case, so a report on this road is filled by the resolver
    // and not by the macro replace service.
    return track(*event, context.bid.trackingURLGroup(), QORLegacyReportCompatibility::mapTrackingContext(context),
                 QORTrackingMacroContext(context.macroContext), timeout);
}

void DefaultReportService::startReportBatch(const ReportContext& context, std::optional<double> timeout,
                                            BatchCompletion completion) {
    const auto event = QORLegacyReportCompatibility::mapTrackingEvent(context.eventType);
    // reportBatch maps the event again, finds nothing, writes the skip line and returns an empty
    // batch, so calling the waiting form here does not wait for any request.
    if (!event) return completion(reportBatch(context, timeout));
    startTrack(*event, context.bid.trackingURLGroup(), QORLegacyReportCompatibility::mapTrackingContext(context),
               QORTrackingMacroContext(context.macroContext), timeout, std::move(completion));
}

}  // namespace qor
