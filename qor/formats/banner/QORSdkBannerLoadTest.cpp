// The SDK object's banner load over the embedded ad service.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// Runs loads against the embedded service, with a shared request that a test may change before
// loading.
class QORSdkBannerLoadTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Tracker and recorder are shared by the whole process, so switching them off keeps one
        // test's settings out of the next.
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    QORBannerAdLoadResult load(const QORBannerAdLoadRequest& banner) {
        Received<QORBannerAdLoadResult> received;
        host.sdk->loadBannerAd(banner, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        // The count is checked as soon as the wait ends, so two completions that arrived by then
        // would fail here.
        EXPECT_EQ(received.count(), 1u);
        return received.first();
    }

    SdkTestHost host;
    // The request has no refresh policy, so a load falls back to the configuration's defaults
    // unless a test sets one.
    QORBannerAdLoadRequest request{.mediaSiteId = "ms-banner-e2e",
                                   .tagId = "tag-b",
                                   .bannerSize = QORBannerSize::banner320x50,
                                   .dplink = 1,
                                   .timeout = 10.0};
};

TEST_F(QORSdkBannerLoadTest, BeforeStartUpItCompletesAtOnceWithFreshIds) {
    Received<QORBannerAdLoadResult> received;
    host.sdk->loadBannerAd(request, received.callback());
    // The second load exists only for comparison: each refused load must get ids of its own,
    // though both come from the same request.
    host.sdk->loadBannerAd(request, received.callback());
    ASSERT_EQ(received.count(), 2u) << "on the calling thread, before returning";
    const auto results = received.values();
    for (const QORBannerAdLoadResult& result : results) {
        EXPECT_EQ(result.status, QORBannerAdLoadStatus::sdkNotInitialized);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, QORErrorCode::configurationMissing);
        EXPECT_EQ(result.error->debugDescription, "sdk not initialized");
        EXPECT_EQ(result.error->context.operation, "loadBannerAd");
        EXPECT_EQ(result.duration, 0.0);
        EXPECT_FALSE(result.requestId.empty());
        EXPECT_EQ(result.traceId.size(), 32u);
        EXPECT_EQ(result.request, request);
    }
    EXPECT_NE(results[0].requestId, results[1].requestId);
    EXPECT_NE(results[0].traceId, results[1].traceId);
    // The load is refused before anything is sent to the ad service.
    EXPECT_EQ(host.adRequestCount(), 0u);
}

TEST_F(QORSdkBannerLoadTest, AFillMapsTheTopBidAndSuccessiveLoadsRotate) {
    host.sdk->initialize(host.configuration());
    const QORBannerAdLoadResult first = load(request);
    ASSERT_EQ(first.status, QORBannerAdLoadStatus::success) << (first.error ? first.error->debugDescription : "");
    EXPECT_EQ(first.bannerData->bannerData.bidId, "banner-appImage");
    // The ad carries the request id of the load that fetched it, so later events can be matched
    // with that load.
    EXPECT_EQ(first.bannerData->bannerData.requestId, first.requestId);
    // The local decision takes its interval from these same defaults, so with no policy in the
    // request they come through unchanged.
    EXPECT_EQ(first.bannerData->refreshPolicy, host.configuration().bannerRefreshDefaults);
    EXPECT_TRUE(first.bannerData->bannerData.showCloseButton);
    ASSERT_EQ(host.adRequestCount(), 1u);
    EXPECT_EQ(EmbeddedAdService::adTypeOf(host.adRequestBodies().front()), 3);

    const QORBannerAdLoadResult second = load(request);
    ASSERT_TRUE(second.isSuccess());
    EXPECT_EQ(second.bannerData->bannerData.bidId, "banner-multiImage") << "a refresh binds another ad";
}

// The pipeline decides each load locally: that decision's fallback interval is the configuration default's
// interval, which replaces the base interval; its minimum and cap are the base's; it leaves the close button alone.
TEST_F(QORSdkBannerLoadTest, RefreshPolicyComesFromRequestOrDefaultThenTheLocalDecision) {
    QORConfiguration configuration = host.configuration();
    // In order: enabled, interval 45, minimum 20, cap 3. All four differ from the other rows'
    // values in some case, so a mix-up of sources shows.
    configuration.bannerRefreshDefaults = QORBannerRefreshPolicy(true, 45, 20, 3);
    host.sdk->initialize(configuration);
    // The request's own policy, if it has one, and the policy expected after the local decision.
    struct Case {
        std::optional<QORBannerRefreshPolicy> own;
        QORBannerRefreshPolicy resolved;
    };
    // Row one has no policy, so the default stands: 45 is above its minimum of 20. In row two the
    // interval 60 becomes 45, while disabled, minimum 10 and cap 1 stay. In row three 30 becomes
    // 45, which the minimum then lifts to 50.
    const std::vector<Case> cases = {
        {std::nullopt, QORBannerRefreshPolicy(true, 45, 20, 3)},
        {QORBannerRefreshPolicy(false, 60, 10, 1), QORBannerRefreshPolicy(false, 45, 10, 1)},
        {QORBannerRefreshPolicy(true, 30, 50, std::nullopt), QORBannerRefreshPolicy(true, 50, 50, std::nullopt)},
    };
    for (const Case& c : cases) {
        request.refreshPolicy = c.own;
        const QORBannerAdLoadResult result = load(request);
        ASSERT_TRUE(result.isSuccess()) << (result.error ? result.error->debugDescription : "");
        ASSERT_TRUE(result.bannerData->displayModel.strategyDecision);
        EXPECT_EQ(result.bannerData->displayModel.strategyDecision->strategySource, QORStrategySource::localDefault);
        EXPECT_EQ(result.bannerData->refreshPolicy, c.resolved);
        // The source request holds the resolved policy, not the one asked for, and it is the
        // request from which an attached view's refresh loads start.
        EXPECT_EQ(result.bannerData->sourceRequest.refreshPolicy, c.resolved);
        EXPECT_EQ(result.request.refreshPolicy, c.own) << "the result keeps the host's request";
        EXPECT_TRUE(result.bannerData->bannerData.showCloseButton);
    }
}

TEST_F(QORSdkBannerLoadTest, ShutdownAbandonsARunningLoadWhichFailsOnce) {
    host.sdk->initialize(host.configuration());
    // The service holds back its answer from the start, so the load can't finish before the
    // shutdown.
    host.holdAds();
    Received<QORBannerAdLoadResult> received;
    host.sdk->loadBannerAd(request, received.callback());
    // Waiting until the request has reached the service makes sure that shutdown meets a running
    // load and not one still to be sent.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return host.adRequestCount() == 1; }, 20));
    host.sdk->shutdown();
    // The held answer is let go only after the shutdown, so it comes too late: the load has to end
    // as cancelled, not as a success.
    host.releaseAds();
    ASSERT_TRUE(received.waitFor(1));
    const QORBannerAdLoadResult result = received.first();
    EXPECT_EQ(result.status, QORBannerAdLoadStatus::failed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QORErrorCode::requestCancelled);
    // The loop runs on for a while so that a second completion, such as one from the late answer,
    // would be counted.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(received.count(), 1u);
}

}  // namespace
}  // namespace qor
