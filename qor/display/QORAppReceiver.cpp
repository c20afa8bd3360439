/*
 * Turns a package-installed notice into install-end reports: the name is trimmed, the installer is
 * asked for the URLs it holds under that name, and those go to the statistics helper in one
 * submit. Each early exit gives the empty result without using the report service.
 */
#include "qor/display/QORAppReceiver.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORDownloadInstaller.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/StatisticsHelper.h"

namespace qor {

ReportBatchResult QORAppReceiver::onPackageAdded(std::optional<std::string_view> packageName,
                                                 ReportService& reportService, const QORTrackingContext& context,
                                                 const std::optional<QORTrackingMacroContext>& macroContext,
                                                 std::optional<double> timeout) const {
    // A missing name becomes "" and ends like a blank one, while " com.a.b " looks up "com.a.b".
    // This check precedes the lookup because the lookup uses up the URLs.
    const std::string name = platform::text::trimmed(packageName.value_or(""));
    if (name.empty() || !installer_) return ReportBatchResult::empty();
    const auto urls = installer_->getInstallEndUrls(name);
    if (!urls || urls->empty()) {
        QORLogger::shared().log(QORLogLevel::debug, "no install end urls for package=" + name, QORErrorModule::sdk,
                                "appReceiver");
        return ReportBatchResult::empty();
    }
    QORLogger::shared().log(QORLogLevel::info,
                            "consume install end urls package=" + name + " count=" + std::to_string(urls->size()),
                            QORErrorModule::sdk, "appReceiver");
    // The URLs have left the installer by now, and nothing here puts them back, whatever the
    // result says.
    return StatisticsHelper::submitInstallEndAction(reportService, *urls, context, macroContext, timeout);
}

ReportBatchResult QORAppReceiver::handlePackageAdded(std::optional<std::string_view> packageName,
                                                     ReportService& reportService, const QORTrackingContext& context,
                                                     std::shared_ptr<QORDownloadInstaller> installer,
                                                     const std::optional<QORTrackingMacroContext>& macroContext,
                                                     std::optional<double> timeout) {
    // The temporary receiver keeps its share of the installer until the submit returns.
    return QORAppReceiver(std::move(installer))
        .onPackageAdded(packageName, reportService, context, macroContext, timeout);
}

}  // namespace qor
