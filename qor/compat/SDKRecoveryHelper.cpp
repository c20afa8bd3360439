/*
 * Resets the shared stores for retries, reports, metrics and request frequency, and logs when it
 * is done. The emergency path clears them all; the soft path touches one site's retry record and
 * the reports.
 */
#include "qor/compat/SDKRecoveryHelper.h"

#include <string>
#include <utility>

#include "qor/compat/IntelligentRetryManager.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/StatisticsHelper.h"
#include "qor/strategy/QORFrequencyController.h"

namespace qor {

namespace {

void sdkRecoveryLog(std::string message) {
    QORLogger::shared().log(QORLogLevel::debug, std::move(message), QORErrorModule::sdk, "sdkRecovery");
}

}  // namespace

void SDKRecoveryHelper::emergencyRecovery() {
    IntelligentRetryManager::getInstance().clearAllRetryStates();
    StatisticsHelper::resetReport();
    QORMetricsCollector::shared().reset();
    QORFrequencyController::shared()->resetSession();
    sdkRecoveryLog("emergency recovery completed");
}

void SDKRecoveryHelper::softRecovery(std::optional<std::string_view> mediaSiteId) {
    // Trimmed first, so " site1\n" clears the record of "site1"; an absent or blank id leaves
    // before anything is reset or logged.
    const auto site = platform::text::trimmedNonEmpty(mediaSiteId);
    if (!site) return;
    IntelligentRetryManager::getInstance().clearRetryState(*site);
    StatisticsHelper::resetReport();
    sdkRecoveryLog("soft recovery completed mediaSiteId=" + *site);
}

// The id is ignored and no store is touched.
bool SDKRecoveryHelper::checkAndAutoRecover(std::optional<std::string_view> mediaSiteId) {
    (void)mediaSiteId;
    return false;
}

}  // namespace qor
