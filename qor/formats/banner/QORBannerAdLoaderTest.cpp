/*
 * Drives the banner loader through a scripted load action and a manual clock, so that timeouts,
 * late answers and durations can be checked exactly. The fixture holds one request, one context
 * and one receiver; loadAnswered feeds the loader an outcome that is ready at once and returns the
 * first result, so a test that loads twice has to put a fresh receiver in place in between. Tests
 * of the strategy path put a decision into the answer and read the resolved policy and close
 * button back from the mapped banner. The last test leaves the loader out and checks the walk over
 * the bids, mapEveryBid, by itself.
 */
#include "qor/formats/banner/QORBannerAdLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyEnvelope.h"
#include "testing/EmbeddedAdService.h"
#include "testing/ManualClockAt.h"
#include "testing/ScriptedLoadAction.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::Received;
using testkit::responseWithBids;
using testkit::ScriptedLoadAction;

// The image is what makes these bids mappable: the bids that tests build without one are rejected
// by the mapper, whatever their price.
Bid imageBid(std::string id, std::optional<std::int64_t> price) {
    return Bid::make({.id = std::move(id), .price = price, .images = std::vector<std::string>{"https://c/i.jpg"}});
}

class QORBannerAdLoaderTest : public ::testing::Test {
protected:
    // Tests change this request in place before they load. The timeout is in seconds: 2.0 here is
    // matched by advancing the clock 2000 ms.
    QORBannerAdLoadRequest request{.mediaSiteId = "ms-b",
                                   .tagId = "tag",
                                   .bannerSize = QORBannerSize{320, 50},
                                   .layoutMode = QORBannerLayoutMode::aspectFill,
                                   .imageCount = 1,
                                   .bidfloor = std::nullopt,
                                   .dplink = 0,
                                   .timeout = 2.0,
                                   .showCloseButton = true,
                                   .refreshPolicy = std::nullopt};
    // These ids differ from the ones set on the pipeline error below, so a result shows which of
    // the two sources its ids came from.
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "loadBannerAd",
                              .traceId = "trace-ctx",
                              .requestId = "req-ctx",
                              .startTime = platform::Clock::current()->now()};
    testkit::ManualClockAt clock;
    ScriptedLoadAction scripted;
    // loadAnswered expects exactly one result in here and returns the first, hence the new
    // receiver before each further load of a test.
    Received<QORBannerAdLoadResult> results;

    // The action already has its outcome, so the completion has run by the time load returns and
    // the temporary loader may die at the end of the statement. The policy argument is only the
    // base for a request that brings no refresh policy.
    QORBannerAdLoadResult loadAnswered(Result<AdResponse> outcome,
                                       QORBannerRefreshPolicy policy = QORBannerRefreshPolicy()) {
        QORBannerAdLoader(context, scripted.action(std::move(outcome))).load(request, policy, results.callback());
        EXPECT_EQ(results.count(), 1u) << "an answer given at once completes before load returns";
        return results.first();
    }
};

TEST_F(QORBannerAdLoaderTest, TimeoutWinsOnceCancelsTheTaskAndDropsTheLateOutcome) {
    // Without an outcome the action stays pending, so this load can end only through its timeout
    // or the answer call further down.
    QORBannerAdLoader(context, scripted.action()).load(request, QORBannerRefreshPolicy(), results.callback());
    clock.advanceMillis(2000);
    // A wait, not a plain count: the timeout completes on the global queue, while the test goes on
    // in its own thread.
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_TRUE(scripted.taskCancelled());
    // The late answer carries a usable bid, so if it got through it would show up as a second,
    // successful result.
    scripted.answer(responseWithBids({imageBid("late", 1)}));
    ASSERT_EQ(results.count(), 1u);

    const QORBannerAdLoadResult result = results.first();
    EXPECT_EQ(result.status, QORBannerAdLoadStatus::timeout);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(result.error->debugDescription, "banner load timeout");
    EXPECT_EQ(result.error->context.requestId, "req-ctx");
    EXPECT_EQ(result.requestId, "req-ctx");
    EXPECT_EQ(result.traceId, "trace-ctx");
    EXPECT_FALSE(result.response);
    EXPECT_NEAR(result.duration, 2.0, 1e-5);
}

TEST_F(QORBannerAdLoaderTest, AnOutcomeBeforeTheTimeoutIsTheOnlyResult) {
    // Only the difference to this number is checked, so timers that are pending for other reasons
    // do not matter.
    const std::size_t timersBefore = clock.clock().pendingCount();
    QORBannerAdLoader(context, scripted.action()).load(request, QORBannerRefreshPolicy(), results.callback());
    EXPECT_EQ(clock.clock().pendingCount(), timersBefore + 1) << "the load's timeout";
    clock.advanceMillis(500);
    scripted.answer(responseWithBids({imageBid("b", 1)}));
    ASSERT_EQ(results.count(), 1u);
    // The outcome withdrew the timeout: nothing of the load is left to fire.
    EXPECT_EQ(clock.clock().pendingCount(), timersBefore);
    EXPECT_EQ(results.first().status, QORBannerAdLoadStatus::success);
    EXPECT_NEAR(results.first().duration, 0.5, 1e-5);
    EXPECT_FALSE(scripted.taskCancelled());
    // Goes well past the 2-second timeout. The predicate below never holds, so the main loop runs
    // for its full 0.2 seconds and a stray second completion has time to arrive.
    clock.advanceMillis(5000);
    platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(results.count(), 1u);
}

TEST_F(QORBannerAdLoaderTest, TimeoutsBelowATenthOfASecondWaitATenth) {
    // NaN belongs here because every ordering comparison with it is false: a lower bound written
    // as a plain "less than 0.1" test would let it through.
    for (double timeout : {0.0, -1.0, std::nan("")}) {
        request.timeout = timeout;
        Received<QORBannerAdLoadResult> timedOut;
        QORBannerAdLoader(context, scripted.action()).load(request, QORBannerRefreshPolicy(), timedOut.callback());
        clock.advanceMillis(100);
        ASSERT_TRUE(timedOut.waitFor(1)) << timeout;
        EXPECT_EQ(timedOut.first().status, QORBannerAdLoadStatus::timeout);
        EXPECT_NEAR(timedOut.first().duration, 0.1, 1e-5) << timeout;
    }
}

TEST_F(QORBannerAdLoaderTest, PipelineErrorsFailWithTheErrorsIdsElseTheContexts) {
    QORErrorContext withIds;
    withIds.requestId = "req-err";
    withIds.traceId = "trace-err";
    const QORBannerAdLoadResult own = loadAnswered(std::unexpected(QORError(QORErrorCode::requestTimeout, withIds)));
    EXPECT_EQ(own.status, QORBannerAdLoadStatus::failed) << "a pipeline timeout is a failure, not a timeout";
    EXPECT_EQ(own.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(own.requestId, "req-err");
    EXPECT_EQ(own.traceId, "trace-err");

    Received<QORBannerAdLoadResult> second;
    results = second;
    // The error's context is empty, so both ids have to fall back to those of the loader's
    // context.
    const QORBannerAdLoadResult plain = loadAnswered(std::unexpected(QORError(QORErrorCode::unknown, {})));
    EXPECT_EQ(plain.status, QORBannerAdLoadStatus::failed);
    EXPECT_EQ(plain.requestId, "req-ctx");
    EXPECT_EQ(plain.traceId, "trace-ctx");
    EXPECT_FALSE(plain.response);
}

TEST_F(QORBannerAdLoaderTest, AnswersWithoutAUsableBid) {
    // An empty code means that the result must carry no error at all; the debug text is then not
    // compared.
    struct Case {
        const char* name;
        AdResponse response;
        QORBannerAdLoadStatus status;
        std::optional<QORErrorCode> code;
        const char* debug;
    };
    // The bid itself is usable, so noFill shows that a no-bid reason outweighs the bids that come
    // with it.
    AdResponse noBidReason = responseWithBids({imageBid("b", 1)});
    noBidReason.nbr = 2;
    // The last two cases share a status but not a code: an answer with no bid to try is a format
    // error, while bids that were tried and rejected count as a missing field.
    const std::vector<Case> cases = {
        {"nbr with bids", noBidReason, QORBannerAdLoadStatus::noFill, std::nullopt, ""},
        {"neither seats nor nbr", AdResponse{}, QORBannerAdLoadStatus::invalidMaterial,
         QORErrorCode::invalidResponseFormat, "banner response has no usable bid"},
        {"every bid rejected", responseWithBids({Bid::make({.id = "x"}), Bid::make({.id = "y", .price = 3})}),
         QORBannerAdLoadStatus::invalidMaterial, QORErrorCode::missingRequiredField, "banner mapper rejected material"},
    };
    for (const Case& c : cases) {
        Received<QORBannerAdLoadResult> one;
        results = one;
        const QORBannerAdLoadResult result = loadAnswered(c.response);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.response, c.response) << c.name;
        EXPECT_FALSE(result.bannerData) << c.name;
        EXPECT_EQ(result.requestId, "req-ctx") << c.name;
        EXPECT_EQ(result.error.has_value(), c.code.has_value()) << c.name;
        // A mismatch has been reported by the line above; this check only keeps the test from
        // reading an empty optional.
        if (result.error && c.code) {
            EXPECT_EQ(result.error->code, *c.code) << c.name;
            EXPECT_EQ(result.error->debugDescription, c.debug) << c.name;
            EXPECT_EQ(result.error->context.operation, "loadBannerAd") << c.name;
        }
    }
}

// Traced: "top" costs most at 9 but has no image, so the mapper rejects it; "a" and "b" tie at 5,
// and "a" wins by its id although "b" stands before it in the answer.
TEST_F(QORBannerAdLoaderTest, TheBestUsableBidInBidOrderWins) {
    // Unusable bids rank first; of the equal prices the smaller id comes first.
    const QORBannerAdLoadResult result = loadAnswered(responseWithBids({
        Bid::make({.id = "top", .price = 9}),
        imageBid("none", std::nullopt),
        imageBid("b", 5),
        imageBid("negative", -1),
        imageBid("a", 5),
    }));
    ASSERT_EQ(result.status, QORBannerAdLoadStatus::success);
    EXPECT_EQ(result.bannerData->bannerData.bidId, "a");
    EXPECT_EQ(result.bannerData->bannerData.requestId, "req-ctx");
    EXPECT_TRUE(result.isSuccess());
    // The later bids were mapped too; the loader's own result, whose answer held the bids, is gone by now.
    for (const SharedValue<Bid>* holder :
         {&result.bannerData->rawBid, &result.bannerData->bannerData.rawBid, &result.bannerData->displayModel.rawBid}) {
        EXPECT_EQ((*holder)->id, "a") << "the kept model owns its bid";
    }
}

TEST_F(QORBannerAdLoaderTest, StrategyResolvesPolicyAndMaySwitchTheCloseButtonOffOnly) {
    QORBannerRefreshPolicy base;
    // Half a second lies below the 1.0 that a decision leads to further down, so a clamp applied
    // without a decision would be seen.
    base.minInterval = 0.5;
    base.interval = 0.5;
    request.refreshPolicy = base;

    const QORBannerAdLoadResult plain = loadAnswered(responseWithBids({imageBid("a", 1)}));
    EXPECT_EQ(plain.bannerData->refreshPolicy.minInterval, 0.5) << "without a decision nothing is clamped";
    EXPECT_TRUE(plain.bannerData->bannerData.showCloseButton);

    AdResponse decided = responseWithBids({imageBid("a", 1)});
    QORAdLoadDecision decision;
    // The decision asks for 0.2 seconds and sets a minimum of 0.5, yet both resolved values are
    // 1.0: here a floor of one second applies on top of the decision's own minimum.
    decision.displayPolicy.refreshIntervalSeconds = 0.2;
    decision.displayPolicy.closeEnabled = false;
    decision.frequencyPolicy = QORFrequencyPolicy{.minRefreshIntervalSeconds = 0.5};
    decided.strategyDecision = decision;
    Received<QORBannerAdLoadResult> second;
    results = second;
    const QORBannerAdLoadResult resolved = loadAnswered(decided);
    ASSERT_TRUE(resolved.bannerData);
    EXPECT_EQ(resolved.bannerData->refreshPolicy.interval, 1.0);
    EXPECT_EQ(resolved.bannerData->refreshPolicy.minInterval, 1.0);
    EXPECT_FALSE(resolved.bannerData->bannerData.showCloseButton);
    // The mapped banner carries a request rewritten with the resolved policy and button, so the
    // two agree, while the result's own request stays as the host gave it.
    EXPECT_EQ(resolved.bannerData->sourceRequest.refreshPolicy, resolved.bannerData->refreshPolicy);
    EXPECT_FALSE(resolved.bannerData->sourceRequest.showCloseButton);
    EXPECT_EQ(resolved.request, request) << "the result keeps the host's request";

    request.showCloseButton = false;
    request.refreshPolicy.reset();
    // The opposite direction: the host says no and the strategy says yes. Only this flag changes;
    // the 0.2 and 0.5 seconds from above still stand in the decision.
    decided.strategyDecision.mutate()->displayPolicy.closeEnabled = true;
    Received<QORBannerAdLoadResult> third;
    results = third;
    // Of the base, 40 and 5 both give way to 1 as in the load before, while false and 2, for which
    // this decision sets nothing, pass through.
    const QORBannerAdLoadResult stillOff = loadAnswered(decided, QORBannerRefreshPolicy(false, 40, 5, 2));
    EXPECT_FALSE(stillOff.bannerData->bannerData.showCloseButton);
    EXPECT_FALSE(stillOff.request.refreshPolicy);
    EXPECT_EQ(stillOff.bannerData->refreshPolicy, QORBannerRefreshPolicy(false, 1, 1, 2))
        << "without a request policy the argument is the base";
}

// The embedded service's banner strategy answer, decided for its placement as the strategy path decides it, gives
// the loader the placement's display and frequency policies.
TEST_F(QORBannerAdLoaderTest, TheBannerStrategyAnswerDecidesPolicyAndCloseButton) {
    const auto envelope = QORStrategyEnvelope::decode(
        *platform::JsonValue::parse(testkit::EmbeddedAdService::bannerStrategyAnswer(request.mediaSiteId).body));
    ASSERT_TRUE(envelope && envelope->data);
    AdLoadRequest adRequest = request.toAdLoadRequest();
    // The engine gets a frequency controller of its own, so refreshes counted elsewhere in the
    // process cannot limit this decision.
    const QORStrategyDecisionEngine engine(std::make_shared<QORFrequencyController>());
    auto decision = engine.resolve(context, adRequest, QORAdType::banner, &*envelope->data, QORStrategySource::remote,
                                   std::nullopt, std::nullopt, QORConfiguration());
    ASSERT_TRUE(decision) << decision.error().debugDescription;
    // Makes sure that the numbers checked below come from the placement's policy and not from some
    // other branch of the engine.
    EXPECT_EQ(decision->decisionReason, "placement_policy_matched");

    AdResponse decided = responseWithBids({imageBid("a", 1)});
    decided.strategyDecision = std::move(*decision);
    const QORBannerAdLoadResult result = loadAnswered(decided, QORBannerRefreshPolicy(true, 30, 5, std::nullopt));
    ASSERT_TRUE(result.isSuccess());
    // The three numbers all differ from the argument's, which proves their source: 30 became 45, 5
    // became 20, and the missing last value became 3.
    EXPECT_EQ(result.bannerData->refreshPolicy, QORBannerRefreshPolicy(true, 45, 20, 3));
    EXPECT_FALSE(result.bannerData->bannerData.showCloseButton);
}

// Every candidate is mapped once. Up to the first usable one, in ranking order, each is mapped on a copy of its bid
// (the kept model owns what it holds); the later ones borrow the answer's bid, whatever order they are mapped in.
TEST(QORMapEveryBid, KeepsTheFirstUsableInRankingOrderAndMapsEveryOtherBidOnceOnABorrowedBid) {
    struct Case {
        const char* name;
        std::vector<std::size_t> ranking;  // places in the answer's list, best first
        std::vector<bool> usable;          // by place in the list
        std::optional<std::string> kept;
        std::size_t copies;  // calls on a copy of the bid
    };
    // Traced for the second case: places 3 and 1 are unusable and place 0 is kept, which makes
    // three calls on copies; place 2 comes after the kept one and is mapped on the borrowed bid.
    const Case cases[] = {
        {"the best is usable", {2, 0, 3, 1}, {true, true, true, true}, "b2", 1},
        {"the best two are not", {3, 1, 0, 2}, {true, false, true, false}, "b0", 3},
        {"the kept one lies last in memory", {1, 0, 3, 2}, {false, false, false, true}, "b3", 3},
        {"none is usable", {0, 2, 1}, {false, false, false}, std::nullopt, 3},
        {"no candidates", {}, {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bid> bids;
        for (std::size_t i = 0; i < c.usable.size(); ++i) bids.push_back(Bid::make({.id = "b" + std::to_string(i)}));
        std::vector<std::reference_wrapper<const Bid>> candidates;
        // The references point into the vector, so they are taken only once it is full: a later
        // push_back could move the bids and leave them dangling.
        for (const std::size_t at : c.ranking) candidates.emplace_back(bids[at]);
        std::vector<std::size_t> mapped(bids.size(), 0);
        std::size_t copies = 0;
        std::optional<std::string> kept;
        mapEveryBid(candidates, kept, [&](std::optional<std::string>& out, const SharedValue<Bid>& bid) {
            // The number in the id is the bid's place in the list, which identifies it whatever
            // the order of the calls.
            const std::size_t at = std::stoul(bid->id->substr(1));
            ++mapped[at];
            // A bid at another address than the list's element must be a copy.
            if (&*bid != &bids[at]) ++copies;
            if (c.usable[at]) out = *bid->id;
            return out.has_value();
        });
        // In the first case all four bids set their output, so "b2" can survive only if the later
        // calls do not write to the kept value.
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(copies, c.copies);
        EXPECT_EQ(mapped, std::vector<std::size_t>(bids.size(), 1));
    }
}

}  // namespace
}  // namespace qor
