/*
 * Pins what a display model puts into the context of its reports, and how its list constructor
 * spreads the tracking URLs it is given. The mapper builds each context model from a bid and an
 * optional load decision, and the test reads the resulting context back. Without a decision the
 * identity comes from the raw bid; with one, the request context, placement, ad type, policy and
 * strategy come from the decision, while the bid id still comes from the bid.
 */
#include "qor/display/QORAdDisplayModel.h"

#include <gtest/gtest.h>

#include <memory>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {
namespace {

TEST(QORAdDisplayModelTest, ReportContextWithoutADecisionUsesTheRawBidAsReceived) {
    // This clock moves just when the test advances it, so the two start times compared at the end
    // differ by exactly one second.
    auto clock = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped(clock);
    struct Case {
        const char* name;
        Bid bid;
        std::string bidId;
        std::string impId;
    };
    const std::vector<Case> cases = {
        {"padded id", Bid{.id = " b1 ", .impid = " i1 "}, " b1 ", " i1 "},
        {"empty id", Bid{.id = "", .impid = "i1"}, "", "i1"},
        {"no ids", Bid{.clickurl = "https://l.example"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QORAdDisplayModel model = QORDisplayModelMapper::map(c.bid, std::nullopt);
        const QORAdReportContext context = model.reportContext();
        // What counts is whether the raw id is present, not what it holds: " b1 " is expected back
        // with both spaces. In the "no ids" row the bid has neither id, so the strings of that row
        // are never compared and the model's own ids are expected instead.
        const std::string expectedBid = c.bid.id ? c.bidId : model.bidId;
        const std::string expectedImp = c.bid.impid ? c.impId : model.impId;
        EXPECT_EQ(context.bidId(), expectedBid);
        EXPECT_EQ(context.impId(), expectedImp);
        EXPECT_EQ(context.requestContext().traceId, expectedBid);
        EXPECT_EQ(context.requestContext().requestId, expectedImp);
        EXPECT_EQ(context.requestContext().module, QORErrorModule::report);
        EXPECT_EQ(context.requestContext().operation, "displayReport");
        // Without a decision the placement is the model's mapped imp id, not the raw one that
        // impId() returns.
        EXPECT_EQ(context.mediaSiteId(), model.impId);
        EXPECT_EQ(context.adType(), QORAdType::native);
        EXPECT_EQ(context.reportPolicy(), std::nullopt);
        EXPECT_EQ(context.strategySource(), std::nullopt);
        EXPECT_EQ(context.strategyVersion(), std::nullopt);
    }
    // The generated identity stands in for a missing raw id.
    const QORAdDisplayModel linked = QORDisplayModelMapper::map(Bid{.clickurl = "https://l.example"}, std::nullopt);
    EXPECT_TRUE(linked.reportContext().bidId()->starts_with("click:"));

    // A fresh request context each call; a video makes the ad type video; the argument wins.
    Bid video{.id = "v"};
    video.video = VideoAsset{.url = "https://v.example/1.mp4"};
    const QORAdDisplayModel videoModel = QORDisplayModelMapper::map(video, std::nullopt);
    const auto first = videoModel.reportContext();
    clock->advance(1);
    const auto second = videoModel.reportContext(QORAdType::rewardedVideo);
    EXPECT_EQ(first.adType(), QORAdType::video);
    EXPECT_EQ(second.adType(), QORAdType::rewardedVideo);
    EXPECT_EQ(second.requestContext().startTime.timeIntervalSince(first.requestContext().startTime), 1.0);
}

TEST(QORAdDisplayModelTest, ReportContextWithADecisionTakesItsContextPlacementAndPolicy) {
    QORAdLoadDecision decision;
    decision.requestContext = QORRequestContext::make(QORErrorModule::ad, "loadAd");
    decision.mediaSiteId = "ms-1";
    decision.adType = QORAdType::splash;
    decision.reportPolicy.enableClose = false;
    decision.strategySource = QORStrategySource::remote;
    decision.strategyVersion = "v3";
    const QORAdDisplayModel model = QORDisplayModelMapper::map(Bid{.id = "b", .impid = "i"}, decision);

    const QORAdReportContext context = model.reportContext();
    // The trace id is the decision's here, whereas without a decision it was the bid id.
    EXPECT_EQ(context.requestContext().traceId, decision.requestContext.traceId);
    EXPECT_EQ(context.requestContext().operation, "loadAd");
    EXPECT_EQ(context.mediaSiteId(), "ms-1");
    EXPECT_EQ(context.adType(), QORAdType::splash);
    EXPECT_EQ(context.bidId(), "b");
    EXPECT_EQ(context.reportPolicy(), decision.reportPolicy);
    EXPECT_EQ(context.strategySource(), QORStrategySource::remote);
    EXPECT_EQ(context.strategyVersion(), "v3");
    // The argument beats the decision too: splash gives way to banner.
    EXPECT_EQ(model.reportContext(QORAdType::banner).adType(), QORAdType::banner);
}

TEST(QORAdDisplayModelTest, TheListConstructorFillsOnlyShowClickAndClose) {
    // The repeated and the padded entry must both survive, so this list shows that the constructor
    // neither trims nor drops duplicates.
    const std::vector<std::string> show = {"s1", "s1", " s2 "};
    const QORAdDisplayModel model("b", "i", "a", QORNativeAdData{}, QORActionModel{}, std::nullopt, show, {"c"}, {"x"},
                                  Bid{});
    EXPECT_EQ(model.showTrackingURLs(), show);
    EXPECT_EQ(model.clickTrackingURLs(), std::vector<std::string>{"c"});
    EXPECT_EQ(model.closeTrackingURLs(), std::vector<std::string>{"x"});
    // Three show URLs, one click URL and one close URL; the repeated "s1" counts twice.
    EXPECT_EQ(model.tracking->urlsCount(), 5u);
    EXPECT_TRUE(model.tracking->videoCloseTrackingUrls.empty());
}

}  // namespace
}  // namespace qor
