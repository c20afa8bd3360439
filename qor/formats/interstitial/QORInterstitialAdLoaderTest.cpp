/*
 * Drives the loader through its load call and checks the one result it delivers. A scripted load
 * action takes the pipeline's place: it either answers at once, which makes the whole load
 * synchronous, or holds its answer so that a test can move the manual clock first. The tests cover
 * who wins the race against the timeout, which status and ids an error or an unusable answer gets,
 * which bid is chosen, and how the placement's policy and the one-second bound shape the display
 * settings.
 */
#include "qor/formats/interstitial/QORInterstitialAdLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "qor/strategy/QORAdLoadDecision.h"
#include "testing/ManualClockAt.h"
#include "testing/ScriptedLoadAction.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::Received;
using testkit::responseWithBids;
using testkit::ScriptedLoadAction;

// One image is enough for the interstitial mapper to accept the bid. A price of nullopt makes an
// unpriced bid, which ranks below even a negative price.
Bid interstitialImageBid(std::string id, std::optional<std::int64_t> price) {
    return Bid::make({.id = std::move(id), .price = price, .images = std::vector<std::string>{"https://c/i.jpg"}});
}

// The video asset gives the mapped result its videoData, where the playback settings can be read.
Bid interstitialVideoBid(std::string id, std::int64_t price) {
    VideoAsset video;
    video.url = "https://c/v.mp4";
    video.duration = 15;
    return Bid::make({.id = std::move(id), .price = price, .video = video});
}

class QORInterstitialAdLoaderTest : public ::testing::Test {
protected:
    // The tests' arithmetic rests on these values: the load times out at 2000 ms, and 6.0 is the
    // show timeout when no policy value replaces it.
    QORInterstitialAdLoadRequest request{
        .mediaSiteId = "ms-i",
        .tagId = "tag",
        .size = {320, 480},
        .imageCount = 1,
        .bidfloor = std::nullopt,
        .dplink = 0,
        .timeout = 2.0,
        .showTimeout = 6.0,
        .videoPlaybackConfig = QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                      .initialMuted = true,
                                                      .resumeWhenVisible = true,
                                                      .autoplayRequiresExposure = false}};
    // These ids differ from the ones the error test puts into an error, so a result shows which
    // source its ids came from.
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "loadInterstitialAd",
                              .traceId = "trace-ctx",
                              .requestId = "req-ctx",
                              .startTime = platform::Clock::current()->now()};
    testkit::ManualClockAt clock;
    ScriptedLoadAction scripted;

    // Runs a load whose action already has its answer, so the completion fires inside load and the
    // result can be read without waiting. The loader is a temporary that is gone by then.
    QORInterstitialAdLoadResult loadAnswered(Result<AdResponse> outcome) {
        Received<QORInterstitialAdLoadResult> results;
        QORInterstitialAdLoader(context, scripted.action(std::move(outcome))).load(request, results.callback());
        EXPECT_EQ(results.count(), 1u) << "an answer given at once completes before load returns";
        return results.first();
    }
};

TEST_F(QORInterstitialAdLoaderTest, TimeoutWinsOnceCancelsTheTaskAndDropsTheLateOutcome) {
    Received<QORInterstitialAdLoadResult> results;
    // The action holds its answer, so the load outlives the temporary loader and the clock decides
    // when it ends.
    QORInterstitialAdLoader(context, scripted.action()).load(request, results.callback());
    clock.advanceMillis(1999);
    // The condition never holds, so the loop runs for its full time and a completion that came too
    // early would be counted. 1999 ms is one short of the limit.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(results.count(), 0u);
    clock.advanceMillis(1);
    // A timeout completes on the global queue, hence a wait instead of a direct count.
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_TRUE(scripted.taskCancelled());
    // This answer comes after the race is decided: the count must stay at one, and the result
    // below must hold neither response nor model.
    scripted.answer(responseWithBids({interstitialImageBid("late", 1)}));
    ASSERT_EQ(results.count(), 1u);

    const QORInterstitialAdLoadResult result = results.first();
    EXPECT_EQ(result.status, QORInterstitialAdLoadStatus::timeout);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(result.error->userDescription, "请求超时");
    EXPECT_EQ(result.error->debugDescription, "interstitial load timeout");
    EXPECT_EQ(result.error->context.operation, "loadInterstitialAd");
    EXPECT_EQ(result.error->context.requestId, "req-ctx");
    EXPECT_EQ(result.requestId, "req-ctx");
    EXPECT_EQ(result.traceId, "trace-ctx");
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.interstitialData);
    EXPECT_NEAR(result.duration, 2.0, 1e-5);
}

TEST_F(QORInterstitialAdLoaderTest, AnOutcomeBeforeTheTimeoutIsTheOnlyResult) {
    Received<QORInterstitialAdLoadResult> results;
    QORInterstitialAdLoader(context, scripted.action()).load(request, results.callback());
    clock.advanceMillis(500);
    scripted.answer(responseWithBids({interstitialImageBid("b", 1)}));
    ASSERT_EQ(results.count(), 1u);
    EXPECT_EQ(results.first().status, QORInterstitialAdLoadStatus::success);
    EXPECT_NEAR(results.first().duration, 0.5, 1e-5);
    EXPECT_FALSE(scripted.taskCancelled());
    // Takes the clock to 5.5 s, well past the 2 s limit, to show that the timeout of a finished
    // load delivers nothing.
    clock.advanceMillis(5000);
    platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(results.count(), 1u);
}

TEST_F(QORInterstitialAdLoaderTest, TimeoutsBelowATenthOfASecondWaitATenth) {
    // NaN is listed because it fails every ordered comparison, so a bound written the other way
    // round could let it through.
    for (double timeout : {0.0, -1.0, std::nan("")}) {
        request.timeout = timeout;
        Received<QORInterstitialAdLoadResult> timedOut;
        QORInterstitialAdLoader(context, scripted.action()).load(request, timedOut.callback());
        clock.advanceMillis(100);
        ASSERT_TRUE(timedOut.waitFor(1)) << timeout;
        EXPECT_EQ(timedOut.first().status, QORInterstitialAdLoadStatus::timeout);
        EXPECT_NEAR(timedOut.first().duration, 0.1, 1e-5) << timeout;
        EXPECT_TRUE(scripted.taskCancelled()) << timeout;
    }
}

TEST_F(QORInterstitialAdLoaderTest, PipelineErrorsFailWithTheErrorsIdsElseTheContexts) {
    QORErrorContext withIds;
    withIds.requestId = "req-err";
    withIds.traceId = "trace-err";
    // The error has the same code as the loader's own timeout, which shows that the status depends
    // on who ended the race and not on the code.
    const QORInterstitialAdLoadResult own =
        loadAnswered(std::unexpected(QORError(QORErrorCode::requestTimeout, withIds)));
    EXPECT_EQ(own.status, QORInterstitialAdLoadStatus::failed) << "a pipeline timeout is a failure, not a timeout";
    EXPECT_EQ(own.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(own.requestId, "req-err");
    EXPECT_EQ(own.traceId, "trace-err");

    // An error with an empty context has no ids to offer, so the result falls back to those of the
    // load's context.
    const QORInterstitialAdLoadResult plain = loadAnswered(std::unexpected(QORError(QORErrorCode::unknown, {})));
    EXPECT_EQ(plain.status, QORInterstitialAdLoadStatus::failed);
    EXPECT_EQ(plain.requestId, "req-ctx");
    EXPECT_EQ(plain.traceId, "trace-ctx");
    EXPECT_FALSE(plain.response);
    platform::MainLoop::shared().runUntil([] { return false; }, 0.05);
}

TEST_F(QORInterstitialAdLoaderTest, AnswersWithoutAUsableBid) {
    struct Case {
        const char* name;
        AdResponse response;
        QORInterstitialAdLoadStatus status;
        std::optional<QORErrorCode> code;
        const char* user;
        const char* debug;
    };
    // Holds a usable bid and an nbr value together; nbr wins, and the load ends as noFill without
    // an error.
    AdResponse noBidReason = responseWithBids({interstitialImageBid("b", 1)});
    noBidReason.nbr = 2;
    // The two invalidMaterial rows stop at different steps: an answer without bids never reaches
    // the mapper, while bids with neither image nor video are refused by it. The error code and
    // debug text tell them apart.
    const std::vector<Case> cases = {
        {"nbr with bids", noBidReason, QORInterstitialAdLoadStatus::noFill, std::nullopt, "", ""},
        {"neither seats nor nbr", AdResponse{}, QORInterstitialAdLoadStatus::invalidMaterial,
         QORErrorCode::invalidResponseFormat, "响应结构异常", "interstitial response has no usable bid"},
        {"every bid rejected", responseWithBids({Bid::make({.id = "x"}), Bid::make({.id = "y", .price = 3})}),
         QORInterstitialAdLoadStatus::invalidMaterial, QORErrorCode::missingRequiredField, "缺少必要字段",
         "interstitial mapper rejected material"},
    };
    for (const Case& c : cases) {
        const QORInterstitialAdLoadResult result = loadAnswered(c.response);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.response, c.response) << c.name;
        EXPECT_FALSE(result.interstitialData) << c.name;
        EXPECT_EQ(result.requestId, "req-ctx") << c.name;
        EXPECT_EQ(result.error.has_value(), c.code.has_value()) << c.name;
        if (result.error && c.code) {
            EXPECT_EQ(result.error->code, *c.code) << c.name;
            EXPECT_EQ(result.error->userDescription, c.user) << c.name;
            EXPECT_EQ(result.error->debugDescription, c.debug) << c.name;
            EXPECT_EQ(result.error->context.operation, "loadInterstitialAd") << c.name;
            EXPECT_EQ(result.error->errorDomain, QORErrorDomain::request) << c.name;
            EXPECT_EQ(result.error->errorStage, QORErrorStage::request) << c.name;
        }
    }
}

TEST_F(QORInterstitialAdLoaderTest, TheBestUsableBidInBidOrderWins) {
    // The dearer bid has no material, so the choice falls to the next in rank: 500 is refused and
    // 300 wins.
    const QORInterstitialAdLoadResult pricedOver = loadAnswered(responseWithBids({
        Bid::make({.id = "unusable", .price = 500}),
        interstitialImageBid("usable", 300),
    }));
    ASSERT_EQ(pricedOver.status, QORInterstitialAdLoadStatus::success);
    EXPECT_EQ(pricedOver.interstitialData->interstitialData.bidId, "usable");

    // The two bids at 5 rank first, then -1, then the one without a price. Between equals the id
    // decides, so a beats b although b comes first in the answer.
    const QORInterstitialAdLoadResult ordered = loadAnswered(responseWithBids({
        interstitialImageBid("none", std::nullopt),
        interstitialImageBid("b", 5),
        interstitialImageBid("negative", -1),
        interstitialImageBid("a", 5),
    }));
    ASSERT_TRUE(ordered.isSuccess());
    EXPECT_EQ(ordered.interstitialData->interstitialData.bidId, "a") << "equal prices: the smaller id";
    EXPECT_EQ(ordered.interstitialData->interstitialData.requestId, "req-ctx");
    EXPECT_EQ(ordered.interstitialData->interstitialData.traceId, "trace-ctx");
    // The later bids were mapped too; the loader's own result, whose answer held the bids, is gone by now.
    for (const SharedValue<Bid>* holder :
         {&ordered.interstitialData->rawBid, &ordered.interstitialData->interstitialData.rawBid,
          &ordered.interstitialData->displayModel->rawBid}) {
        EXPECT_EQ((*holder)->id, "a") << "the kept model owns its bid";
    }

    // A missing price is not read as zero, or it would beat -7 here.
    const QORInterstitialAdLoadResult unpriced = loadAnswered(responseWithBids({
        interstitialImageBid("none", std::nullopt),
        interstitialImageBid("negative", -7),
    }));
    EXPECT_EQ(unpriced.interstitialData->interstitialData.bidId, "negative") << "no price ranks last";
}

TEST_F(QORInterstitialAdLoaderTest, ThePlacementPolicySetsShowTimeoutAndPlaybackButNotTheExposureRule) {
    struct Case {
        const char* what;
        std::optional<double> showTimeoutSeconds;
        std::optional<bool> autoPlay;
        std::optional<bool> muted;
        double expectedShowTimeout;
        QORVideoPlaybackConfig expectedPlayback;
    };
    // The unnamed playback flags follow the fixture's order: autoplay, mute, resume, exposure. 0.4
    // and NaN from the policy become 1.0 while 9.0 passes unchanged. In the last row the policy
    // sets autoplay and mute, so only the first two flags differ from the host's.
    const Case cases[] = {
        {"no policy values", std::nullopt, std::nullopt, std::nullopt, 6.0, {true, true, true, false}},
        {"short timeout", 0.4, std::nullopt, std::nullopt, 1.0, {true, true, true, false}},
        {"NaN timeout", std::nan(""), std::nullopt, std::nullopt, 1.0, {true, true, true, false}},
        {"long timeout, autoplay off, sound on", 9.0, false, false, 9.0, {false, false, true, false}},
    };
    for (const Case& c : cases) {
        AdResponse decided = responseWithBids({interstitialVideoBid("v", 5)});
        QORAdLoadDecision decision;
        decision.displayPolicy.showTimeoutSeconds = c.showTimeoutSeconds;
        decision.displayPolicy.autoPlay = c.autoPlay;
        decision.displayPolicy.muted = c.muted;
        // The loader takes the policy from the response's decision, so it has to be attached
        // before the load.
        decided.strategyDecision = decision;
        const QORInterstitialAdLoadResult result = loadAnswered(decided);
        ASSERT_TRUE(result.isSuccess()) << c.what;
        EXPECT_EQ(result.interstitialData->interstitialData.showTimeout, c.expectedShowTimeout) << c.what;
        ASSERT_TRUE(result.interstitialData->videoData) << c.what;
        EXPECT_EQ(result.interstitialData->videoData->playbackConfig, c.expectedPlayback) << c.what;
        // Neither the policy nor the bound is written back. Comparing with == works because this
        // request holds no NaN.
        EXPECT_EQ(result.request, request) << "the result keeps the host's request";
    }

    // No decision: the request's own value, raised to a second here, however the request was filled.
    for (auto [given, shown] : {std::pair{0.2, 1.0}, {0.5, 1.0}, {std::nan(""), 1.0}, {-4.0, 1.0}, {3.0, 3.0}}) {
        // Changes the fixture's own request, so this loop has to come after the policy cases,
        // which expect 6.0.
        request.showTimeout = given;
        // This answer carries no decision set by the test, unlike the first policy row, whose
        // decision is present with these three values absent.
        const QORInterstitialAdLoadResult raised = loadAnswered(responseWithBids({interstitialImageBid("i", 1)}));
        ASSERT_TRUE(raised.isSuccess()) << given;
        EXPECT_EQ(raised.interstitialData->interstitialData.showTimeout, shown) << given;
        const double kept = raised.request.showTimeout;
        // NaN does not equal itself, so that case needs isnan on the kept value.
        EXPECT_TRUE(std::isnan(given) ? std::isnan(kept) : kept == given) << "the result keeps the host's value";
    }
}

}  // namespace
}  // namespace qor
