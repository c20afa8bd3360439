// The SDK object's splash load over the embedded ad service.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// Runs the splash load end to end against the embedded ad service: before start-up, after a failed
// one, with a fill, without one, past the timeout and across a shutdown. The fixture sets a splash
// answer first, and a test then initialises the SDK, or leaves that out, and loads the shared
// request. Results arrive through Received, which counts them, since a load must complete exactly
// once. The tests on late answers hold the service's reply, end the load another way, and then let
// the reply go.
class QORSdkSplashLoadTest : public ::testing::Test {
protected:
    QORSdkSplashLoadTest() {
        host.service.setAdAnswer(EmbeddedAdService::kSplashAdType, EmbeddedAdService::splashAnswer());
    }

    QORSplashAdLoadResult load(const QORSplashAdLoadRequest& splash) {
        Received<QORSplashAdLoadResult> received;
        host.sdk->loadSplashAd(splash, received.callback());
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(received.waitFor(1));
        EXPECT_EQ(received.count(), 1u);
        return received.first();
    }

    SdkTestHost host;
    // The main-asset flag is on and the show timeout is 4.0, so a result with the flag off or
    // another timeout shows what the load changed in its copy.
    QORSplashAdLoadRequest request{.mediaSiteId = "ms-splash-e2e",
                                   .tagId = "tag-s",
                                   .size = {1080, 1920},
                                   .imageCount = 1,
                                   .bidfloor = std::nullopt,
                                   .dplink = 1,
                                   .timeout = 10.0,
                                   .countdownSeconds = 5,
                                   .showTimeout = 4.0,
                                   .allowMainAssetClick = true};
};

TEST_F(QORSdkSplashLoadTest, BeforeStartUpItCompletesAtOnceWithTheHostsRequestAndFreshIds) {
    Received<QORSplashAdLoadResult> received;
    host.sdk->loadSplashAd(request, received.callback());
    // The preload shares the callback and fails in the same way, down to the operation name
    // "loadSplashAd" checked below.
    host.sdk->preLoadSplashAd(request, received.callback());
    ASSERT_EQ(received.count(), 2u) << "on the calling thread, before returning";
    const auto results = received.values();
    for (const QORSplashAdLoadResult& result : results) {
        EXPECT_EQ(result.status, QORSplashAdLoadStatus::sdkNotInitialized);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, QORErrorCode::configurationMissing);
        EXPECT_EQ(result.error->debugDescription, "sdk not initialized");
        EXPECT_EQ(result.error->userDescription, "配置缺失");
        EXPECT_EQ(result.error->context.operation, "loadSplashAd");
        EXPECT_EQ(result.duration, 0.0);
        EXPECT_FALSE(result.requestId.empty());
        EXPECT_EQ(result.traceId.size(), 32u);
        // Refused before the load makes its prepared copy, so the flag is still on.
        EXPECT_EQ(result.request, request) << "the host's request, main-asset flag and all";
        EXPECT_FALSE(result.splashData);
    }
    // Each refused call gets ids of its own, so the two can be told apart.
    EXPECT_NE(results[0].requestId, results[1].requestId);
    EXPECT_NE(results[0].traceId, results[1].traceId);
    EXPECT_EQ(host.adRequestCount(), 0u);
}

TEST_F(QORSdkSplashLoadTest, AfterAFailedStartUpTheErrorIsTheStoredOne) {
    QORConfiguration invalid = host.configuration();
    // Blanks alone count as a missing app id, so this start-up fails.
    invalid.appId = "  ";
    host.sdk->initialize(invalid);
    Received<QORSplashAdLoadResult> received;
    host.sdk->loadSplashAd(request, received.callback());
    // No wait before the count: the refusal is again delivered within the call.
    ASSERT_EQ(received.count(), 1u);
    EXPECT_EQ(received.first().status, QORSplashAdLoadStatus::sdkNotInitialized);
    ASSERT_TRUE(received.first().error);
    EXPECT_EQ(received.first().error->code, QORErrorCode::missingAppInfo);
    // The start-up's own error, not the general configurationMissing one used when no start-up was
    // tried.
    EXPECT_EQ(received.first().error, host.sdk->initializationError());
}

TEST_F(QORSdkSplashLoadTest, AFillMapsTheBest500BidAndClearsTheMainAssetFlag) {
    host.sdk->initialize(host.configuration());
    const QORSplashAdLoadResult result = load(request);
    ASSERT_EQ(result.status, QORSplashAdLoadStatus::success) << (result.error ? result.error->debugDescription : "");
    const QORSplashAdData& data = result.splashData->splashData;
    EXPECT_EQ(data.bidId, "a") << "of the two 500 bids, the smaller id";
    EXPECT_EQ(data.requestId, result.requestId);
    EXPECT_EQ(data.traceId, result.traceId);
    EXPECT_EQ(data.callToAction, "立即安装");
    EXPECT_EQ(data.showTrackingURLs, (std::vector<std::string>{"https://track.example.com/show?ad=a&n=1",
                                                               "https://track.example.com/show?ad=a&n=2"}));
    EXPECT_EQ(data.skipTrackingURLs, (std::vector<std::string>{"https://track.example.com/skip?ad=a"}));
    // Only the copy is changed; the fixture's request keeps its flag.
    EXPECT_EQ(result.request.allowMainAssetClick, false) << "the loader got the cleared copy";
    // Splash-plus auto-close is not set here, so the host's 4.0 stays.
    EXPECT_EQ(result.request.showTimeout, 4.0);
    ASSERT_TRUE(result.response);
    ASSERT_EQ(host.adRequestCount(), 1u);
    EXPECT_EQ(EmbeddedAdService::adTypeOf(host.adRequestBodies().front()), 2);
}

TEST_F(QORSdkSplashLoadTest, SplashPlusAutoCloseSetsTheShowTimeoutWithinThreeToThirtySeconds) {
    struct Case {
        std::int64_t milliseconds;
        double showTimeout;
    };
    // 0 and -5 leave auto-close off and the request's 4.0 in place. 1 and 2999 ms are raised to 3
    // s, 12000 ms becomes 12 s, and 30001 and 45000 ms are cut to 30 s.
    const Case cases[] = {{0, 4.0}, {-5, 4.0}, {1, 3.0}, {2999, 3.0}, {12000, 12.0}, {30001, 30.0}, {45000, 30.0}};
    for (const Case& c : cases) {
        QORConfiguration configuration = host.configuration();
        configuration.splashPlusAutoCloseMilliseconds = c.milliseconds;
        // The same SDK is initialised again in each round, and the next load has to follow the new
        // configuration.
        host.sdk->initialize(configuration);
        const QORSplashAdLoadResult result = load(request);
        ASSERT_TRUE(result.isSuccess()) << c.milliseconds;
        EXPECT_EQ(result.request.showTimeout, c.showTimeout) << c.milliseconds;
        // The display data must carry the adjusted timeout too, not just the request in the
        // result.
        EXPECT_EQ(result.splashData->splashData.showTimeout, c.showTimeout) << c.milliseconds;
    }
}

TEST_F(QORSdkSplashLoadTest, NoFillAndAnswerHeldPastTheTimeout) {
    host.sdk->initialize(host.configuration());
    host.service.setAdAnswer(EmbeddedAdService::kSplashAdType,
                             EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill));
    const QORSplashAdLoadResult noFill = load(request);
    EXPECT_EQ(noFill.status, QORSplashAdLoadStatus::noFill);
    // No fill is an ordinary answer: a response and no error.
    EXPECT_FALSE(noFill.error);
    EXPECT_TRUE(noFill.response);

    host.holdAds();
    // Short, so the load gives up while the service still holds its answer.
    request.timeout = 0.3;
    Received<QORSplashAdLoadResult> received;
    host.sdk->loadSplashAd(request, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.first().status, QORSplashAdLoadStatus::timeout);
    EXPECT_EQ(received.first().error->debugDescription, "splash load timeout");
    host.releaseAds();
    // The condition is never true, so the loop runs for the full 0.3 s and a late answer has time
    // to arrive.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(received.count(), 1u) << "the late answer is dropped";
}

TEST_F(QORSdkSplashLoadTest, ShutdownAbandonsARunningLoadWhichFailsOnce) {
    host.sdk->initialize(host.configuration());
    host.holdAds();
    Received<QORSplashAdLoadResult> received;
    host.sdk->loadSplashAd(request, received.callback());
    // Waits until the service has the request; a shutdown before that would not meet a load in
    // flight.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return host.adRequestCount() == 1; }, 20));
    host.sdk->shutdown();
    // Let go only after the shutdown, so the answer reaches a load that has already been
    // abandoned.
    host.releaseAds();
    ASSERT_TRUE(received.waitFor(1));
    const QORSplashAdLoadResult result = received.first();
    EXPECT_EQ(result.status, QORSplashAdLoadStatus::failed);
    ASSERT_TRUE(result.error);
    // The cancellation comes as a failed status with this code, which sets it apart from a
    // timeout.
    EXPECT_EQ(result.error->code, QORErrorCode::requestCancelled);
    platform::MainLoop::shared().runUntil([] { return false; }, 0.3);
    // Still one after the extra 0.3 s: the released answer has not completed the load a second
    // time.
    EXPECT_EQ(received.count(), 1u);
}

}  // namespace
}  // namespace qor
