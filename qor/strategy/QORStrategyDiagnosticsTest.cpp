#include "qor/strategy/QORStrategyDiagnostics.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

class StrategyDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { QORStrategyDiagnostics::shared().resetForTesting(); }
    void TearDown() override { QORStrategyDiagnostics::shared().resetForTesting(); }

    static void recordFailure(const std::string& mediaSiteId) {
        QORStrategyDiagnostics::shared().recordError(
            mediaSiteId, QORAdType::native,
            QORError(QORErrorCode::strategyFallbackNotAllowed, QORErrorContext{QORErrorModule::strategy, "resolve"},
                     std::nullopt, "no fallback"));
    }
};

TEST_F(StrategyDiagnosticsTest, FailureSnapshotAndItsLine) {
    recordFailure("m1");
    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(5);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].decisionReason, "strategyFallbackNotAllowed");
    EXPECT_EQ(snapshots[0].lastError, "no fallback");
    EXPECT_TRUE(snapshots[0].fallbackUsed);
    EXPECT_EQ(QORStrategyDiagnostics::shared().dump(5),
              std::vector<std::string>{
                  "source=localDefault version=- fetchedAt=- expiresAt=- mediaSiteId=m1 adType=native "
                  "placementEnabled=- supplier=- units=- request=- display=- report=- frequency=error fallback=true "
                  "policyTrace=- decisionReason=strategyFallbackNotAllowed lastError=no fallback"});
}

TEST_F(StrategyDiagnosticsTest, KeepsTheNewest120AndLimitsBelowOneGiveTheNewest) {
    EXPECT_TRUE(QORStrategyDiagnostics::shared().dump(3).empty());
    for (int i = 1; i <= 121; ++i) recordFailure("m" + std::to_string(i));
    const auto all = QORStrategyDiagnostics::shared().snapshot(1000);
    ASSERT_EQ(all.size(), 120u);
    EXPECT_EQ(all.front().mediaSiteId, "m2");
    for (std::int64_t limit : {0, -4, 1}) {
        const auto newest = QORStrategyDiagnostics::shared().snapshot(limit);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest[0].mediaSiteId, "m121");
    }
}

}  // namespace
}  // namespace qor
