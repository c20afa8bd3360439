// Internal: fires the install-end URLs when the host says a package was installed.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingMacroContext.h"
#include "qor/reporting/ReportBatchResult.h"

namespace qor {

class QORDownloadInstaller;
class ReportService;

// Takes the host's notice that an app package was installed and fires the install-end URLs the download
// installer kept for it, as the tracking event `installed`. A package's URLs are consumed by the first notice.
// Blocks until the report service has fired them: call it on a task. The installer's lock is not held while
// reporting.
class QORAppReceiver {
public:
    explicit QORAppReceiver(std::shared_ptr<QORDownloadInstaller> installer) : installer_(std::move(installer)) {}

    // A blank name, or a package without URLs, gives the empty result. Without a macro context the last
    // recorded touch fills the click macros.
    ReportBatchResult onPackageAdded(std::optional<std::string_view> packageName, ReportService& reportService,
                                     const QORTrackingContext& context,
                                     const std::optional<QORTrackingMacroContext>& macroContext = std::nullopt,
                                     std::optional<double> timeout = std::nullopt) const;

    static ReportBatchResult handlePackageAdded(
        std::optional<std::string_view> packageName, ReportService& reportService, const QORTrackingContext& context,
        std::shared_ptr<QORDownloadInstaller> installer,
        const std::optional<QORTrackingMacroContext>& macroContext = std::nullopt,
        std::optional<double> timeout = std::nullopt);

    const std::shared_ptr<QORDownloadInstaller>& installer() const { return installer_; }

private:
    std::shared_ptr<QORDownloadInstaller> installer_;
};

}  // namespace qor
