// The SDK object's interstitial load over the embedded ad service.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdLoader.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyEnvelope.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// Runs interstitial loads from the SDK object down to an embedded ad service, and once from a
// strategy answer straight into the loader. A load before start-up must fail at once without a
// request; after `initialize` the service's prepared answer decides what kind of interstitial
// comes back. The strategy test skips the SDK object and hands the loader a response that already
// carries its decision. Shared state is the host, which holds the SDK and the service and counts
// the ad requests received.
class QORSdkInterstitialLoadTest : public ::testing::Test {
protected:
    // Waits for the completion, which may run on another thread, and checks that it ran once. The
    // checks are EXPECT because GoogleTest's ASSERT cannot be used in a function that returns a
    // value; on a timeout the helper therefore still goes on to read the first result.
    QORInterstitialAdLoadResult load(const QORInterstitialAdLoadRequest& interstitial) {
        Received<QORInterstitialAdLoadResult> received;
        host.sdk->loadInterstitialAd(interstitial, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        EXPECT_EQ(received.count(), 1u);
        return received.first();
    }

    SdkTestHost host;
    // The show timeout of 5.0 is a value the tests tell apart: an ordinary load keeps it, while
    // the strategy answer replaces it. The site id is also the one the strategy answer is asked
    // for.
    QORInterstitialAdLoadRequest request{.mediaSiteId = "ms-interstitial-e2e",
                                         .tagId = "tag-i",
                                         .size = {375, 667},
                                         .imageCount = 1,
                                         .bidfloor = std::nullopt,
                                         .dplink = 1,
                                         .timeout = 10.0,
                                         .showTimeout = 5.0,
                                         .videoPlaybackConfig = QORVideoPlaybackConfig{}};
};

TEST_F(QORSdkInterstitialLoadTest, BeforeStartUpItCompletesAtOnceWithFreshIds) {
    Received<QORInterstitialAdLoadResult> received;
    host.sdk->loadInterstitialAd(request, received.callback());
    host.sdk->loadInterstitialAd(request, received.callback());
    // Read without waiting on purpose: before start-up both completions must already have run by
    // the time the calls return.
    ASSERT_EQ(received.count(), 2u) << "on the calling thread, before returning";
    const auto results = received.values();
    for (const QORInterstitialAdLoadResult& result : results) {
        EXPECT_EQ(result.status, QORInterstitialAdLoadStatus::sdkNotInitialized);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, QORErrorCode::configurationMissing);
        EXPECT_EQ(result.error->debugDescription, "sdk not initialized");
        EXPECT_EQ(result.error->context.operation, "loadInterstitialAd");
        EXPECT_EQ(result.duration, 0.0);
        EXPECT_EQ(result.traceId.size(), 32u);
        // The failed result still carries the caller's request unchanged, so a host can see from
        // the result alone which load it belongs to.
        EXPECT_EQ(result.request, request);
    }
    // Each refused load gets its own request id even though the request was the same, and no ad
    // request reached the service.
    EXPECT_NE(results[0].requestId, results[1].requestId);
    EXPECT_EQ(host.adRequestCount(), 0u);
}

TEST_F(QORSdkInterstitialLoadTest, EachFixtureLoadsAsItsKindOfInterstitial) {
    host.sdk->initialize(host.configuration());
    struct Case {
        EmbeddedAdService::InterstitialFixture fixture;
        const char* bidId;
        bool video;
    };
    const Case cases[] = {
        {EmbeddedAdService::InterstitialFixture::appImage, "interstitial-appImage", false},
        {EmbeddedAdService::InterstitialFixture::multiImage, "interstitial-multiImage", false},
        {EmbeddedAdService::InterstitialFixture::video, "interstitial-video", true},
    };
    for (const Case& c : cases) {
        // The answer has to be in place before the load, since the service replies with whatever
        // was set last; each round replaces the previous one.
        host.service.setAdAnswer(EmbeddedAdService::kInterstitialAdType,
                                 host.service.interstitialAnswerHere(c.fixture));
        const QORInterstitialAdLoadResult result = load(request);
        ASSERT_TRUE(result.isSuccess()) << c.bidId << " " << (result.error ? result.error->debugDescription : "");
        const QORInterstitialDisplayModel& model = *result.interstitialData;
        EXPECT_EQ(model.interstitialData.bidId, c.bidId);
        EXPECT_EQ(model.isVideoInterstitial(), c.video) << c.bidId;
        // The model and the result name the same request, so events reported later from the model
        // can be tied to this load.
        EXPECT_EQ(model.interstitialData.requestId, result.requestId);
        EXPECT_EQ(model.interstitialData.showTimeout, 5.0);
        EXPECT_FALSE(model.interstitialData.imageURL.empty()) << c.bidId;
        EXPECT_EQ(model.interstitialData.showTrackingURLs.size(), 1u);
    }
    const auto bodies = host.adRequestBodies();
    // Three loads of one and the same request make three ad requests: none is answered from an
    // earlier result.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(EmbeddedAdService::adTypeOf(bodies.front()), 5);
}

// The interstitial strategy answer, decided for its placement as the strategy path decides it, gives the loader
// the placement's show timeout and playback settings.
TEST_F(QORSdkInterstitialLoadTest, TheInterstitialStrategyAnswerSetsShowTimeoutAndPlayback) {
    // The strategy body is parsed as JSON and then decoded into the envelope. Its data must be
    // there before the engine can be given a pointer to it.
    const auto envelope = QORStrategyEnvelope::decode(
        *platform::JsonValue::parse(EmbeddedAdService::interstitialStrategyAnswer(request.mediaSiteId).body));
    ASSERT_TRUE(envelope && envelope->data);
    AdLoadRequest adRequest = request.toAdLoadRequest();
    const QORRequestContext context{.module = QORErrorModule::sdk,
                                    .operation = "loadInterstitialAd",
                                    .traceId = "trace",
                                    .requestId = "req",
                                    .startTime = platform::Clock::current()->now()};
    const QORStrategyDecisionEngine engine(std::make_shared<QORFrequencyController>());
    // The engine gets the converted ad request and the interstitial type, with the strategy marked
    // as remote, and answers with a decision or an error; the assertion prints the error's text
    // when there is none.
    auto decision = engine.resolve(context, adRequest, QORAdType::interstitial, &*envelope->data,
                                   QORStrategySource::remote, std::nullopt, std::nullopt, QORConfiguration());
    ASSERT_TRUE(decision) << decision.error().debugDescription;

    AdResponse decided = *AdResponse::fromJson(*platform::JsonValue::parse(
        EmbeddedAdService::interstitialAnswer(EmbeddedAdService::InterstitialFixture::video).body));
    // The decision travels inside the response, which is how the loader learns of it. Without this
    // step the loader would have only the request's own show timeout and playback settings to go
    // by.
    decided.strategyDecision = std::move(*decision);
    Received<QORInterstitialAdLoadResult> received;
    // This load action stands in for the network: it completes on the spot with the prepared
    // response and returns no task, as there is nothing left to cancel. The result is therefore
    // there as soon as `load` returns, and the count can be checked without waiting.
    QORInterstitialAdLoader(context, [&](std::function<void(Result<AdResponse>)> completion) {
        completion(decided);
        return std::optional<platform::Task<void>>();
    }).load(request, received.callback());
    ASSERT_EQ(received.count(), 1u);
    const QORInterstitialAdLoadResult result = received.first();
    ASSERT_TRUE(result.isSuccess());
    // The placement's 8.0 wins over the 5.0 in the request.
    EXPECT_EQ(result.interstitialData->interstitialData.showTimeout, 8.0);
    ASSERT_TRUE(result.interstitialData->videoData);
    // All four settings are compared at once, so a single one still taken from the request where
    // the strategy differs would fail the test.
    EXPECT_EQ(result.interstitialData->videoData->playbackConfig,
              (QORVideoPlaybackConfig{.autoplayEnabled = false,
                                      .initialMuted = false,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = true}));
}

}  // namespace
}  // namespace qor
