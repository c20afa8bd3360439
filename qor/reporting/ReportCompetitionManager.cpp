/*
 * Forwards a clearing call and a statistics request to the shared CentralizedReportSystem, keeping
 * no state here.
 */
#include "qor/reporting/ReportCompetitionManager.h"

#include "qor/reporting/CentralizedReportSystem.h"

namespace qor {

ReportCompetitionManager& ReportCompetitionManager::shared() {
    // Built on the first call; C++ makes this initialization safe across threads.
    static ReportCompetitionManager instance;
    return instance;
}

void ReportCompetitionManager::clearAllReportStatus() { CentralizedReportSystem::shared()->clearAllPendingReports(); }

std::string ReportCompetitionManager::getReportStatistics() const {
    return CentralizedReportSystem::shared()->getSystemStats().description();
}

}  // namespace qor
