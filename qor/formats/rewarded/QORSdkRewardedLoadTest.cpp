// The SDK object's rewarded load over the embedded ad service.
#include <gtest/gtest.h>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// The host's SDK object is not initialized here. Each test decides whether and with what
// configuration to start it, which is how the first one can see the uninitialized answer.
class QORSdkRewardedLoadTest : public ::testing::Test {
protected:
    // The tracker and the recorder are shared by the process and outlive the fixture, so they are
    // switched off to keep one test's settings from reaching the next.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Runs one load to its end and checks that it completed exactly once. The checks are EXPECT
    // because ASSERT can only be used in functions that return void.
    QORRewardedVideoLoadResult load() {
        Received<QORRewardedVideoLoadResult> received;
        host.sdk->loadRewardedVideoAd(request, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        EXPECT_EQ(received.count(), 1u);
        return received.first();
    }

    SdkTestHost host;
    QORRewardedVideoLoadRequest request = rewarded_testing::rewardedRequest(10.0);
};

TEST_F(QORSdkRewardedLoadTest, BeforeStartUpItCompletesAtOnceWithFreshIds) {
    Received<QORRewardedVideoLoadResult> received;
    host.sdk->loadRewardedVideoAd(request, received.callback());
    // The second spelling goes the same way: both results name loadRewardedVideoAd as their
    // operation.
    host.sdk->loadRewardVideoAd(request, received.callback());
    // No wait comes before this check, so a completion posted for later would fail it. ASSERT also
    // protects the two indexed reads at the end.
    ASSERT_EQ(received.count(), 2u) << "on the calling thread, before returning";
    const auto results = received.values();
    for (const QORRewardedVideoLoadResult& result : results) {
        EXPECT_EQ(result.status, QORRewardedVideoLoadStatus::sdkNotInitialized);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, QORErrorCode::configurationMissing);
        EXPECT_EQ(result.error->debugDescription, "sdk not initialized");
        EXPECT_EQ(result.error->context.operation, "loadRewardedVideoAd");
        EXPECT_EQ(result.duration, 0.0);
        EXPECT_EQ(result.traceId.size(), 32u);
        EXPECT_EQ(result.request, request);
        EXPECT_FALSE(result.rewardedData);
    }
    EXPECT_NE(results[0].requestId, results[1].requestId);
    // The refusal happens before anything is sent to the service.
    EXPECT_EQ(host.adRequestCount(), 0u);
}

TEST_F(QORSdkRewardedLoadTest, AVideoFillLoadsAsAdTypeFourWithTheConfigurationsPolicy) {
    auto configuration = host.configuration();
    // The offset of -4 is out of range on purpose: it has to pass through the configuration and
    // come out of the loader as 0.
    configuration.rewardedVideoDefaults = QORRewardedVideoPolicy{.skipAfterSeconds = -4,
                                                                 .autoCloseAfterReward = true,
                                                                 .skipEnabled = false,
                                                                 .rewardOnVideoComplete = false,
                                                                 .maxRewardPerSession = 2};
    host.sdk->initialize(configuration);
    // Answers are set per ad type, and the body check below confirms that the load really asked
    // for type 4.
    host.service.setAdAnswer(4, host.service.videoFillHere());
    const QORRewardedVideoLoadResult result = load();
    ASSERT_EQ(result.status, QORRewardedVideoLoadStatus::success)
        << (result.error ? result.error->debugDescription : "");
    ASSERT_EQ(host.adRequestCount(), 1u);
    EXPECT_EQ(EmbeddedAdService::adTypeOf(host.adRequestBodies().front()), 4);
    const QORRewardedVideoAdData& data = result.rewardedData->rewardedData;
    EXPECT_EQ(data.bidId, "bid-v");
    // The model carries the ids of its own load. The show path reads them from there, which keeps
    // the events of load and show in one trace.
    EXPECT_EQ(data.requestId, result.requestId);
    EXPECT_EQ(data.traceId, result.traceId);
    EXPECT_EQ(result.traceId.size(), 32u);
    EXPECT_FALSE(data.skipEnabled) << "the configuration's copy reaches the loader unchanged";
    EXPECT_EQ(data.skipAfterSeconds, 0) << "and the loader clamps it";
    EXPECT_FALSE(result.rewardedData->usesSDKV2LocalRewardContract());
    ASSERT_TRUE(result.response);
}

TEST_F(QORSdkRewardedLoadTest, NoFillAndAnsweredFailuresReachTheHostOnce) {
    // One SDK object serves all three loads; only the service's answer changes between them, so an
    // earlier failure must not affect the next load.
    host.sdk->initialize(host.configuration());
    host.service.setAdAnswer(4, EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill));
    const auto noFill = load();
    EXPECT_EQ(noFill.status, QORRewardedVideoLoadStatus::noFill);
    // No fill is still an answer from the service, so the response is there for the host to read.
    EXPECT_TRUE(noFill.response);

    // This answer does hold a bid, but one without video, so the load gets as far as the mapper
    // and is refused there, not reported as no fill.
    host.service.setAdAnswer(4, EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill));
    const auto imagesOnly = load();
    EXPECT_EQ(imagesOnly.status, QORRewardedVideoLoadStatus::invalidMaterial) << "a bid without video";
    ASSERT_TRUE(imagesOnly.error);
    EXPECT_EQ(imagesOnly.error->debugDescription, "rewarded mapper rejected material");

    host.service.setAdAnswer(4, EmbeddedAdService::answer(EmbeddedAdService::Fixture::serverError));
    const auto failed = load();
    EXPECT_EQ(failed.status, QORRewardedVideoLoadStatus::failed);
    EXPECT_TRUE(failed.error);
}

TEST_F(QORSdkRewardedLoadTest, AHeldAnswerEndsByTheLoadTimeout) {
    host.sdk->initialize(host.configuration());
    host.service.setAdAnswer(4, host.service.videoFillHere());
    // The answer is held before the load begins and released only after the result is in, so
    // nothing but the 0.3 timeout can have ended it.
    host.holdAds();
    request.timeout = 0.3;
    const auto result = load();
    host.releaseAds();
    EXPECT_EQ(result.status, QORRewardedVideoLoadStatus::timeout);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->debugDescription, "rewarded video load timeout");
}

}  // namespace
}  // namespace qor
