/*
 * Covers the three cases of the constructor's fallback: values inherited from a decision, values
 * given beside a decision, and no decision at all.
 */
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(QORAdReportContextTest, MissingPolicySourceAndVersionComeFromTheDecision) {
    QORAdLoadDecision decision;
    decision.reportPolicy.enableClick = false;
    decision.strategySource = QORStrategySource::diskCache;
    decision.strategyVersion = "v7";
    const QORRequestContext request = QORRequestContext::make(QORErrorModule::report, "r");

    // The last three arguments are left out, so each must come from the decision.
    const QORAdReportContext inherited(request, "ms", QORAdType::banner, "b", "i", decision);
    EXPECT_EQ(inherited.reportPolicy(), decision.reportPolicy);
    EXPECT_EQ(inherited.strategySource(), QORStrategySource::diskCache);
    EXPECT_EQ(inherited.strategyVersion(), "v7");

    QORReportPolicy own;
    own.enableClose = false;
    // The decision still carries diskCache and v7, so getting remote and v9 back shows that
    // explicit arguments win.
    const QORAdReportContext explicitOnes(request, "ms", QORAdType::banner, "b", "i", decision, own,
                                          QORStrategySource::remote, "v9");
    EXPECT_EQ(explicitOnes.reportPolicy(), own);
    EXPECT_EQ(explicitOnes.strategySource(), QORStrategySource::remote);
    EXPECT_EQ(explicitOnes.strategyVersion(), "v9");

    // Without a decision there is nothing to fall back on, and the gaps stay absent.
    const QORAdReportContext bare(request, "ms", QORAdType::banner, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.reportPolicy(), std::nullopt);
    EXPECT_EQ(bare.strategySource(), std::nullopt);
    EXPECT_EQ(bare.strategyDecision(), std::nullopt);
}

}  // namespace
}  // namespace qor
