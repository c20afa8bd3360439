/*
 * Drives splash loads with a scripted load action and a clock moved by hand, so each test decides
 * whether the answer or the timeout comes first. Answers are given at once, later or not at all,
 * and the results are checked for status, ids, duration and the chosen bid. The fixture's request
 * and context feed each load, and tests that need other values change the request before loading.
 * After a result, several tests let more time pass to catch a second completion.
 */
#include "qor/formats/splash/QORSplashAdLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyEnvelope.h"
#include "testing/EmbeddedAdService.h"
#include "testing/ManualClockAt.h"
#include "testing/ScriptedLoadAction.h"
#include "testing/SdkTestHost.h"
#include "testing/StrategyFixtures.h"

namespace qor {
namespace {

using testkit::Received;
using testkit::responseWithBids;
using testkit::ScriptedLoadAction;
using Strings = std::vector<std::string>;

// One image is enough for the mapper to accept the bid; a bid made without media serves as the
// unusable one.
Bid splashImageBid(std::string id, std::optional<std::int64_t> price, std::string title = "") {
    return Bid::make(
        {.id = std::move(id), .price = price, .title = std::move(title), .images = Strings{"https://c/i.jpg"}});
}

class QORSplashAdLoaderTest : public ::testing::Test {
protected:
    // The timeout of 2.0 s puts the deadline at 2000 ms of the manual clock. The countdown of 5
    // and the show timeout of 4.0 are what the policy tests expect when a placement sets nothing.
    QORSplashAdLoadRequest request{.mediaSiteId = "ms-s",
                                   .tagId = "tag",
                                   .size = {1080, 1920},
                                   .imageCount = 1,
                                   .bidfloor = std::nullopt,
                                   .dplink = 0,
                                   .timeout = 2.0,
                                   .countdownSeconds = 5,
                                   .showTimeout = 4.0,
                                   .allowMainAssetClick = std::nullopt};
    // These ids differ from those the error tests use, so a result shows whether its ids came from
    // the context or from the error.
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "loadSplashAd",
                              .traceId = "trace-ctx",
                              .requestId = "req-ctx",
                              .startTime = platform::Clock::current()->now()};
    testkit::ManualClockAt clock;
    ScriptedLoadAction scripted{true};

    // The outcome is given to the action in advance, so it answers inside `load` and the result
    // can be read without waiting. The fixture's request is read at the time of the call.
    QORSplashAdLoadResult loadAnswered(Result<AdResponse> outcome) {
        Received<QORSplashAdLoadResult> results;
        QORSplashAdLoader(context, scripted.action(std::move(outcome))).load(request, results.callback());
        EXPECT_EQ(results.count(), 1u) << "an answer given at once completes before load returns";
        return results.first();
    }
    // Lets a wrongly pending timeout have its chance.
    void advanceQuietly(std::int64_t millis) {
        clock.advanceMillis(millis);
        // The condition is never true, so the loop turns for its whole limit of 0.2 and anything
        // queued in the meantime gets to run.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    }
};

TEST_F(QORSplashAdLoaderTest, AnAnswerBeforeTheTimeoutIsTheOnlyResult) {
    Received<QORSplashAdLoadResult> results;
    QORSplashAdLoader(context, scripted.action()).load(request, results.callback());
    EXPECT_EQ(results.count(), 0u);
    clock.advanceMillis(500);
    // The answer comes 500 ms into the load, which is where the expected duration of 0.5 comes
    // from.
    scripted.answer(responseWithBids({splashImageBid("b", 1)}));
    ASSERT_EQ(results.count(), 1u);
    const QORSplashAdLoadResult result = results.first();
    EXPECT_EQ(result.status, QORSplashAdLoadStatus::success);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_NEAR(result.duration, 0.5, 1e-5);
    EXPECT_EQ(result.request, request);
    EXPECT_EQ(result.requestId, "req-ctx");
    EXPECT_EQ(result.traceId, "trace-ctx");
    EXPECT_EQ(result.splashData->splashData.requestId, "req-ctx");
    EXPECT_FALSE(scripted.taskCancelled());
    // Far past the 2 s deadline: a timer still alive after the answer would deliver a second
    // result.
    advanceQuietly(5000);
    EXPECT_EQ(results.count(), 1u);
}

TEST_F(QORSplashAdLoaderTest, TheTimeoutWinsOnceCancelsTheTaskAndDropsTheLateAnswer) {
    Received<QORSplashAdLoadResult> results;
    QORSplashAdLoader(context, scripted.action()).load(request, results.callback());
    // One millisecond short of the deadline of 2000 ms; the single step after it has to set the
    // timeout off.
    advanceQuietly(1999);
    EXPECT_EQ(results.count(), 0u);
    clock.advanceMillis(1);
    // The timeout completes on the global queue, not on this thread, so the test has to wait for
    // it, unlike an answer, which is delivered where it is given.
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_TRUE(scripted.taskCancelled());
    // An answer after the deadline has to be dropped, although the action's callback can still be
    // called.
    scripted.answer(responseWithBids({splashImageBid("late", 1)}));
    ASSERT_EQ(results.count(), 1u);

    const QORSplashAdLoadResult result = results.first();
    EXPECT_EQ(result.status, QORSplashAdLoadStatus::timeout);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(result.error->userDescription, "请求超时");
    EXPECT_EQ(result.error->debugDescription, "splash load timeout");
    EXPECT_EQ(result.error->context.operation, "loadSplashAd");
    EXPECT_EQ(result.error->context.requestId, "req-ctx");
    EXPECT_EQ(result.error->context.traceId, "trace-ctx");
    EXPECT_EQ(result.requestId, "req-ctx");
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.splashData);
    EXPECT_NEAR(result.duration, 2.0, 1e-5);
}

TEST_F(QORSplashAdLoaderTest, ASynchronousAnswerCompletesBeforeLoadReturnsAndTheTimeoutStaysSilent) {
    Received<QORSplashAdLoadResult> results;
    QORSplashAdLoader(context, scripted.action(responseWithBids({splashImageBid("now", 1)})))
        .load(request, results.callback());
    ASSERT_EQ(results.count(), 1u);
    EXPECT_EQ(results.first().status, QORSplashAdLoadStatus::success);
    // Exactly zero, since the manual clock does not move during the load.
    EXPECT_EQ(results.first().duration, 0.0);
    advanceQuietly(3000);
    EXPECT_EQ(results.count(), 1u);
}

// The action neither answers nor returns a task, so there is nothing to cancel and the timer alone
// can end the load.
TEST_F(QORSplashAdLoaderTest, AnActionWithoutATaskEndsByTheTimeout) {
    Received<QORSplashAdLoadResult> results;
    const QORLoadAdAction silent = [](std::function<void(Result<AdResponse>)>) -> std::optional<platform::Task<void>> {
        return std::nullopt;
    };
    QORSplashAdLoader(context, silent).load(request, results.callback());
    clock.advanceMillis(2000);
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.first().status, QORSplashAdLoadStatus::timeout);
    advanceQuietly(2000);
    EXPECT_EQ(results.count(), 1u);
}

TEST_F(QORSplashAdLoaderTest, TimeoutsBelowATenthOfASecondWaitATenth) {
    // Zero, a negative value and NaN are all raised to 0.1 s: nothing at 99 ms, a timeout at 100
    // ms. NaN is in the list because it slips through ordinary comparisons.
    for (double timeout : {0.0, -1.0, std::nan("")}) {
        request.timeout = timeout;
        // A new receiver for each value, so a result of an earlier load cannot satisfy the wait.
        Received<QORSplashAdLoadResult> timedOut;
        QORSplashAdLoader(context, scripted.action()).load(request, timedOut.callback());
        advanceQuietly(99);
        EXPECT_EQ(timedOut.count(), 0u) << timeout;
        clock.advanceMillis(1);
        ASSERT_TRUE(timedOut.waitFor(1)) << timeout;
        EXPECT_EQ(timedOut.first().status, QORSplashAdLoadStatus::timeout);
        EXPECT_NEAR(timedOut.first().duration, 0.1, 1e-5) << timeout;
    }
}

TEST_F(QORSplashAdLoaderTest, PipelineErrorsFailWhateverTheirCodeWithTheErrorsIdsFirst) {
    // Only the request id is set, which shows that each id falls back on its own: the result takes
    // "req-err" from the error and "trace-ctx" from the context.
    QORErrorContext requestIdOnly;
    requestIdOnly.requestId = "req-err";
    const QORSplashAdLoadResult timedOut =
        loadAnswered(std::unexpected(QORError(QORErrorCode::requestTimeout, requestIdOnly)));
    EXPECT_EQ(timedOut.status, QORSplashAdLoadStatus::failed) << "a pipeline timeout is a failure, not a timeout";
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(timedOut.requestId, "req-err");
    EXPECT_EQ(timedOut.traceId, "trace-ctx");
    EXPECT_FALSE(timedOut.response);

    QORErrorContext both;
    both.requestId = "req-2";
    both.traceId = "trace-2";
    const QORSplashAdLoadResult duplicate =
        loadAnswered(std::unexpected(QORError(QORErrorCode::duplicateRequest, both)));
    EXPECT_EQ(duplicate.status, QORSplashAdLoadStatus::failed);
    EXPECT_EQ(duplicate.error->code, QORErrorCode::duplicateRequest);
    EXPECT_EQ(duplicate.requestId, "req-2");
    EXPECT_EQ(duplicate.traceId, "trace-2");
}

// Separates an answer that says there is no ad from one that cannot be used: the first is noFill
// without an error, the second invalidMaterial with one.
TEST_F(QORSplashAdLoaderTest, AnswersWithoutAUsableBid) {
    struct Case {
        const char* name;
        AdResponse response;
        QORSplashAdLoadStatus status;
        std::optional<QORErrorCode> code;
        const char* debug;
    };
    AdResponse emptyBidLists;
    // One seat has an empty bid list and the other has no list at all; seats that are present but
    // hold no bid still count as no fill.
    emptyBidLists.seatbid = std::vector<SeatBid>{SeatBid{.bid = std::vector<Bid>{}}, SeatBid{}};
    AdResponse noBidReason = responseWithBids({splashImageBid("b", 1)});
    // The bid in this answer is usable by itself, so the case shows that a no-bid reason wins over
    // it.
    noBidReason.nbr = 2;
    const std::vector<Case> cases = {
        {"empty bid lists", emptyBidLists, QORSplashAdLoadStatus::noFill, std::nullopt, ""},
        {"nbr with bids", noBidReason, QORSplashAdLoadStatus::noFill, std::nullopt, ""},
        {"neither seats nor nbr", AdResponse{}, QORSplashAdLoadStatus::invalidMaterial,
         QORErrorCode::invalidResponseFormat, "splash response has no usable bid"},
        {"every bid rejected", responseWithBids({Bid::make({.id = "x"}), Bid::make({.id = "y", .price = 3})}),
         QORSplashAdLoadStatus::invalidMaterial, QORErrorCode::missingRequiredField, "splash mapper rejected material"},
    };
    for (const Case& c : cases) {
        const QORSplashAdLoadResult result = loadAnswered(c.response);
        EXPECT_EQ(result.status, c.status) << c.name;
        // The response is kept in the result even when no ad comes of it.
        EXPECT_EQ(result.response, c.response) << c.name;
        EXPECT_FALSE(result.splashData) << c.name;
        EXPECT_EQ(result.requestId, "req-ctx") << c.name;
        EXPECT_EQ(result.error.has_value(), c.code.has_value()) << c.name;
        // The presence of the error was compared just above; this guard keeps a mismatch there
        // from becoming a read of an empty optional.
        if (result.error && c.code) {
            EXPECT_EQ(result.error->code, *c.code) << c.name;
            EXPECT_EQ(result.error->debugDescription, c.debug) << c.name;
            EXPECT_EQ(result.error->context.operation, "loadSplashAd") << c.name;
            EXPECT_EQ(result.error->context.requestId, "req-ctx") << c.name;
            EXPECT_EQ(result.error->errorDomain, QORErrorDomain::request) << c.name;
            EXPECT_EQ(result.error->errorStage, QORErrorStage::request) << c.name;
        }
    }
}

// The highest price goes first, equal prices go by ascending id, and a bid without a price goes
// last. Rank alone does not decide: a bid priced 900 without media loses to a usable one priced 1.
TEST_F(QORSplashAdLoaderTest, BidsAreTriedByPriceThenIdAndTheFirstUsableWins) {
    struct Case {
        const char* name;
        std::vector<Bid> bids;
        const char* winner;
    };
    const std::vector<Case> cases = {
        {"prices 300, absent, 500",
         {splashImageBid("p300", 300), splashImageBid("none", std::nullopt), splashImageBid("p500", 500)},
         "p500"},
        {"equal prices by id", {splashImageBid("b", 500), splashImageBid("a", 500)}, "a"},
        {"no media skipped", {Bid::make({.id = "bare", .price = 900}), splashImageBid("p1", 1)}, "p1"},
        {"absent price last", {splashImageBid("none", std::nullopt), splashImageBid("neg", 1)}, "neg"},
    };
    for (const Case& c : cases) {
        const QORSplashAdLoadResult result = loadAnswered(responseWithBids(c.bids));
        ASSERT_EQ(result.status, QORSplashAdLoadStatus::success) << c.name;
        EXPECT_EQ(result.splashData->splashData.bidId, c.winner) << c.name;
    }
    // Price and id are both equal here, so the title is what tells which of the two was taken.
    const QORSplashAdLoadResult sameId =
        loadAnswered(responseWithBids({splashImageBid("same", 500, "first"), splashImageBid("same", 500, "second")}));
    EXPECT_EQ(sameId.splashData->splashData.title, "first") << "full ties keep the response order";

    // Bids of different seats are ranked together: s2 at 20 beats s1 at 10 although its seat comes
    // second.
    AdResponse twoSeats;
    twoSeats.seatbid = std::vector<SeatBid>{SeatBid{.bid = std::vector<Bid>{splashImageBid("s1", 10)}},
                                            SeatBid{.bid = std::vector<Bid>{splashImageBid("s2", 20)}}};
    EXPECT_EQ(loadAnswered(twoSeats).splashData->splashData.bidId, "s2");
}

TEST_F(QORSplashAdLoaderTest, ThePlacementPolicySetsCountdownAndShowTimeout) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        std::optional<double> countdown;
        std::optional<double> showTimeout;
        bool video;
        std::int64_t wantCountdown;
        double wantShowTimeout;
    };
    // The policy's values come first, the expected ones last. With 3.7 and 0.5 the countdown is
    // truncated to 3 and the timeout raised to 1.0. An infinite countdown falls back to the
    // request's 5, while a NaN timeout becomes 1.0. For video, 8 and 12.0 are both lowered to 5,
    // and absent values leave the request's 5 and 4.0.
    const Case cases[] = {
        {3.7, 0.5, false, 3, 1.0}, {0, std::nullopt, false, 1, 4.0}, {inf, nan, false, 5, 1.0},
        {-2, 9.5, false, 1, 9.5},  {8, 12.0, true, 5, 5.0},          {std::nullopt, std::nullopt, true, 5, 4.0},
    };
    for (const Case& c : cases) {
        Bid bid = splashImageBid("p", 1);
        if (c.video) bid.video = VideoAsset{.url = "https://v/clip.mp4"};
        AdResponse response = responseWithBids({bid});
        QORAdLoadDecision decision;
        decision.displayPolicy.countdownSeconds = c.countdown;
        decision.displayPolicy.showTimeoutSeconds = c.showTimeout;
        response.strategyDecision = decision;
        const QORSplashAdLoadResult result = loadAnswered(response);
        ASSERT_TRUE(result.isSuccess());
        // In the failure text -99 marks a value the policy left out.
        EXPECT_EQ(result.splashData->splashData.countdownSeconds, c.wantCountdown)
            << c.countdown.value_or(-99) << (c.video ? " video" : "");
        EXPECT_EQ(result.splashData->splashData.showTimeout, c.wantShowTimeout)
            << c.showTimeout.value_or(-99) << (c.video ? " video" : "");
        // The decision has to travel on with the ad's display model, not only shape the two
        // numbers.
        EXPECT_TRUE(result.splashData->displayModel.strategyDecision);
    }

    // No decision: the request's own values, raised here, however the request was filled.
    struct Own {
        std::int64_t countdown;
        double showTimeout;
        std::int64_t wantCountdown;
        double wantShowTimeout;
    };
    // Without video there is a lower bound only: 7 and 3.5 pass unchanged, and an infinite show
    // timeout stays infinite, while 0.2, NaN and minus infinity all become 1.0.
    const Own own[] = {
        {0, 0.2, 1, 1.0}, {-3, nan, 1, 1.0}, {7, 3.5, 7, 3.5}, {1, -inf, 1, 1.0}, {2, inf, 2, inf},
    };
    for (const Own& c : own) {
        // Written to the fixture's request, which loadAnswered reads on its next call.
        request.countdownSeconds = c.countdown;
        request.showTimeout = c.showTimeout;
        const QORSplashAdLoadResult raised = loadAnswered(responseWithBids({splashImageBid("p", 1)}));
        ASSERT_TRUE(raised.isSuccess()) << c.countdown;
        EXPECT_EQ(raised.splashData->splashData.countdownSeconds, c.wantCountdown) << c.countdown;
        EXPECT_EQ(raised.splashData->splashData.showTimeout, c.wantShowTimeout) << c.showTimeout;
        EXPECT_EQ(raised.request.countdownSeconds, c.countdown) << "the result keeps the host's value";
    }
}

// The splash strategy answer, decided for its placement as the strategy path decides it, sets the countdown, show
// timeout and skip of the embedded service's splash fill.
TEST_F(QORSplashAdLoaderTest, TheSplashStrategyAnswerSetsCountdownShowTimeoutAndSkip) {
    // The policy answer is built for the request's own media site id, so that the engine finds the
    // placement the load is for.
    const auto envelope = QORStrategyEnvelope::decode(
        *platform::JsonValue::parse(testkit::StrategyFixtures::splashPolicyAnswer(request.mediaSiteId).body));
    ASSERT_TRUE(envelope && envelope->data);
    AdLoadRequest adRequest = request.toAdLoadRequest();
    // Given a new frequency controller, so no earlier show can influence the decision.
    const QORStrategyDecisionEngine engine(std::make_shared<QORFrequencyController>());
    auto decision = engine.resolve(context, adRequest, QORAdType::splash, &*envelope->data, QORStrategySource::remote,
                                   std::nullopt, std::nullopt, QORConfiguration());
    // Prints the engine's error on failure; the decision is moved out further down and has to
    // exist by then.
    ASSERT_TRUE(decision) << decision.error().debugDescription;

    const std::string fill = testkit::EmbeddedAdService::splashFillJson();
    auto response = AdResponse::decode(platform::Bytes(fill.begin(), fill.end()));
    ASSERT_TRUE(response);
    // Attached by hand, since the scripted action stands where the pipeline would be; the loader
    // reads the policy from the response and nowhere else.
    response->strategyDecision = std::move(*decision);
    const QORSplashAdLoadResult result = loadAnswered(*response);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.splashData->splashData.bidId, "a");
    // The request asks for 5 and 4.0, so 3 here and 1.0 below can only come from the placement's
    // policy.
    EXPECT_EQ(result.splashData->splashData.countdownSeconds, 3);
    EXPECT_EQ(result.splashData->splashData.showTimeout, 1.0);
    EXPECT_FALSE(result.splashData->splashData.skipEnabled);
}

}  // namespace
}  // namespace qor
