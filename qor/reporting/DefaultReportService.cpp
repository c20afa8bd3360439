#include "qor/reporting/DefaultReportService.h"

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
    return QORRequestContext{QORErrorModule::report, std::move(operation), context.traceId, context.requestId,
                             platform::Date::now()};
}

std::optional<QORError> summaryError(QORTrackingEvent event, const QORTrackingContext& context,
                                     std::int64_t successCount, std::int64_t failedCount) {
    if (failedCount == 0) return std::nullopt;
    const QORErrorContext errorContext{QORErrorModule::report, "track",         std::nullopt,
                                       context.requestId,      context.traceId, std::nullopt};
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
    if (total == 0) return ReportBatchStatus::empty;
    if (successCount == total) return ReportBatchStatus::allSuccess;
    return successCount > 0 ? ReportBatchStatus::partial : ReportBatchStatus::allFailed;
}

}  // namespace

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
    static const double kSettingDefault = QORConfiguration().reportTimeout;
    return kSettingDefault;
}

ReportBatchResult DefaultReportService::track(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                              const QORTrackingContext& context,
                                              const std::optional<QORTrackingMacroContext>& macroContext,
                                              std::optional<double> timeout) {
    const QORRequestContext requestContext = makeRequestContext(context, "track");
    const QORReportPolicy* policy = context.reportPolicy ? &*context.reportPolicy : nullptr;

    if (!QORReportPolicyResolver::shouldTrack(event, policy)) {
        QORTrackingLogger::logSkip("report_policy_disabled", event, context, requestContext);
        return ReportBatchResult::empty();
    }
    const std::vector<std::string>& urls = tracking.urls(event);
    if (urls.empty()) {
        QORTrackingLogger::logSkip("no_tracking_urls", event, context, requestContext);
        return ReportBatchResult::empty();
    }
    if (const auto missing = QORReportPolicyResolver::missingRequiredMacros(urls, policy); !missing.empty()) {
        QORLogger::shared().log(QORLogLevel::warning,
                                "report macro warning missing=" + platform::text::joined(missing, ",") +
                                    " event=" + std::string(toString(event)),
                                QORErrorModule::report, "track", requestContext);
    }
    const std::optional<double> window = policy ? policy->dedupeWindowSeconds : std::nullopt;
    if (!deduplicator_->shouldTrack(event, context, window)) {
        QORTrackingLogger::logSkip("deduplicated", event, context, requestContext);
        return ReportBatchResult::empty();
    }

    const std::vector<std::string> filled = macroContext ? resolver_->resolve(urls, macroContext)
                                                         : macroReplaceService_->replace(urls, MacroContext::now());
    const double limit = timeout ? *timeout : defaultTimeout();
    std::vector<ReportURLResult> results =
        dispatcher_.dispatch(filled, context, limit, "track_" + std::string(toString(event)));

    const auto total = static_cast<std::int64_t>(results.size());
    std::int64_t successCount = 0;
    for (const ReportURLResult& result : results) successCount += result.success ? 1 : 0;
    const std::int64_t failedCount = total - successCount;

    QORTrackingLogger::logSummary(event, context, static_cast<std::int64_t>(urls.size()), total, successCount,
                                  failedCount, requestContext);
    if (failedCount > 0) QORTrackingLogger::logFailures(results, event, context, requestContext);
    return ReportBatchResult{total,
                             successCount,
                             failedCount,
                             statusOf(total, successCount),
                             std::move(results),
                             summaryError(event, context, successCount, failedCount)};
}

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
    return track(*event, context.bid.trackingURLGroup(), QORLegacyReportCompatibility::mapTrackingContext(context),
                 QORTrackingMacroContext(context.macroContext), timeout);
}

}  // namespace qor
