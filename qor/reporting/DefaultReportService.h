// Internal: the report service: an ad's events to its tracking URLs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/network/HTTPClient.h"
#include "qor/reporting/MacroReplaceService.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDeduplicator.h"
#include "qor/reporting/QORTrackingDispatcher.h"
#include "qor/reporting/QORTrackingURLResolving.h"
#include "qor/reporting/ReportService.h"

namespace qor {

// The report service: for each event it checks the placement's report policy, takes the bid's URLs for the
// event, warns about required macros they lack, lets the deduplicator drop a repeat (before anything is sent, so
// an event whose requests failed is not sent again within the window either), fills the macros (the tracking
// table when a macro context is given, else the legacy table with the current time), fires the URLs and sums up.
// It never retries and stores nothing. Its collaborators are fixed at construction, so calls may run side by
// side on any number of tasks.
class DefaultReportService final : public ReportService {
public:
    // The SDK object's current configuration; nothing once it has been shut down.
    using ConfigProvider = QORConfigurationProvider;

    DefaultReportService(ConfigProvider configProvider, std::shared_ptr<MacroReplaceService> macroReplaceService,
                         std::shared_ptr<HTTPClient> httpClient, std::shared_ptr<QORTrackingURLResolving> resolver,
                         std::shared_ptr<QORTrackingDeduplicator> deduplicator);

    ReportBatchResult track(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                            const QORTrackingContext& context,
                            const std::optional<QORTrackingMacroContext>& macroContext,
                            std::optional<double> timeout) override;
    std::vector<ReportURLResult> report(const ReportContext& context, std::optional<double> timeout) override;
    ReportBatchResult reportBatch(const ReportContext& context, std::optional<double> timeout) override;
    // Its URLs started, not waited for (QORTrackingDispatcher::start); the completion runs where the last answer
    // arrives.
    void startReportBatch(const ReportContext& context, std::optional<double> timeout,
                          BatchCompletion completion) override;
    // track, the same way.
    void startTrack(QORTrackingEvent event, const QORTrackingURLGroup& tracking, const QORTrackingContext& context,
                    const std::optional<QORTrackingMacroContext>& macroContext, std::optional<double> timeout,
                    BatchCompletion completion);

    // The time limit of a call that gives none: the configuration's report timeout read at the call, or, when
    // there is no configuration any more (a call still running after shutdown), the setting's default.
    double defaultTimeout() const;

private:
    // An event's URLs ready to fire, once the policy, the deduplicator and the macros have had their say.
    struct Prepared {
        std::vector<std::string> filled;
        std::size_t listed = 0;
        double limit = 0;
        std::string operation;
        QORRequestContext requestContext;
    };
    std::optional<Prepared> prepare(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                    const QORTrackingContext& context,
                                    const std::optional<QORTrackingMacroContext>& macroContext,
                                    std::optional<double> timeout);
    static ReportBatchResult summarize(QORTrackingEvent event, const QORTrackingContext& context,
                                       const Prepared& prepared, std::vector<ReportURLResult> results);

    ConfigProvider configProvider_;
    std::shared_ptr<MacroReplaceService> macroReplaceService_;
    std::shared_ptr<QORTrackingURLResolving> resolver_;
    QORTrackingDispatcher dispatcher_;
    std::shared_ptr<QORTrackingDeduplicator> deduplicator_;
};

}  // namespace qor
