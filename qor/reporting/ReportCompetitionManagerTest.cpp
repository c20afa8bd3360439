/*
 * Reports through the shared system directly, then clears and reads it through the manager to show
 * that both act on the same state.
 */
#include "qor/reporting/ReportCompetitionManager.h"

#include <gtest/gtest.h>

#include "qor/reporting/CentralizedReportSystem.h"

namespace qor {
namespace {

using platform::JsonObject;

TEST(ReportCompetitionManagerTest, ForwardsToTheSharedSystem) {
    const auto& system = CentralizedReportSystem::shared();
    system->initialize();
    const JsonObject params{{"ms", "competition-ms"}, {"o", "competition-o"}};
    EXPECT_TRUE(system->reportCustomEvent(ReportEventType::show, "competition-1", params));
    // Refused although the second argument differs: the event type and parameters repeat the first
    // report.
    EXPECT_FALSE(system->reportCustomEvent(ReportEventType::show, "competition-2", params));
    ReportCompetitionManager::getInstance().clearAllReportStatus();
    // The same parameters are accepted again because the clearing call dropped their duplicate
    // key.
    EXPECT_TRUE(system->reportCustomEvent(ReportEventType::show, "competition-3", params));
    EXPECT_EQ(ReportCompetitionManager::shared().getReportStatistics(), system->getSystemStats().description());
    EXPECT_TRUE(ReportCompetitionManager::shared().getReportStatistics().starts_with("ReportSystemStats{total="));
}

}  // namespace
}  // namespace qor
