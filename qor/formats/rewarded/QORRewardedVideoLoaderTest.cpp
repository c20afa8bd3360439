/*
 * Runs rewarded loads against a scripted load action and a clock moved by hand, and checks the
 * pure settings step on its own. Timing tests leave the action unanswered, advance the clock and
 * then wait, because a timeout completes on the global queue rather than inside the call. Content
 * tests hand over the answer beforehand, so the load completes before it returns and the result
 * can be read at once. The later tests follow bid order, shared ownership of the winning bid, the
 * order in which settings override each other, and the effect of the second-generation transport.
 */
#include "qor/formats/rewarded/QORRewardedVideoLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "testing/ManualClockAt.h"
#include "testing/ScriptedLoadAction.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using rewarded_testing::defaultRewardedPolicy;
using rewarded_testing::rewardedRequest;
using rewarded_testing::videoBid;
using testkit::Received;
using testkit::responseWithBids;
using testkit::ScriptedLoadAction;

// Sets just the site id and the two policies, so what a test writes into them is all that the
// strategy adds to the settings. Without a second argument the decision carries no frequency
// policy, and so no reward cap.
QORAdLoadDecision decisionWith(QORDisplayPolicy display, std::optional<QORFrequencyPolicy> frequency = std::nullopt) {
    QORAdLoadDecision decision;
    decision.mediaSiteId = "ms-rv";
    decision.displayPolicy = std::move(display);
    decision.frequencyPolicy = std::move(frequency);
    return decision;
}

// GoogleTest builds a new fixture for each test, so a test may change the request or spend the
// scripted action without affecting the next one.
class QORRewardedVideoLoaderTest : public ::testing::Test {
protected:
    // The timeout is two seconds, which is why the timeout tests below advance the clock by 2000
    // ms.
    QORRewardedVideoLoadRequest request = rewardedRequest(2.0);
    // These ids are the fallback: a result shows them unless the error it carries has an id of its
    // own.
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "loadRewardedVideoAd",
                              .traceId = "trace-ctx",
                              .requestId = "req-ctx",
                              .startTime = platform::Clock::current()->now()};
    testkit::ManualClockAt clock;
    ScriptedLoadAction scripted;
    Received<QORRewardedVideoLoadResult> results;

    // Runs one load whose answer is ready before it starts. It reads the result without waiting,
    // so it suits only answers given at once; a load that has to time out needs the shared results
    // field and a wait.
    QORRewardedVideoLoadResult loadAnswered(Result<AdResponse> outcome, bool v2 = false,
                                            QORRewardedVideoPolicy policy = defaultRewardedPolicy()) {
        Received<QORRewardedVideoLoadResult> received;
        // The loader is a temporary that dies at the end of this statement. That is fine here
        // because the completion has run by then.
        QORRewardedVideoLoader(context, v2, scripted.action(std::move(outcome)))
            .load(request, policy, received.callback());
        // This is an EXPECT because the fatal ASSERT form returns void and does not compile in a
        // function that returns a value.
        EXPECT_EQ(received.count(), 1u) << "an answer given at once completes before load returns";
        return received.first();
    }
};

// Covers both halves of the race when the timeout wins: the pending task is cancelled, and an
// answer that still arrives changes nothing.
TEST_F(QORRewardedVideoLoaderTest, TimeoutWinsOnceCancelsTheTaskAndDropsTheLateResult) {
    QORRewardedVideoLoader(context, false, scripted.action())
        .load(request, defaultRewardedPolicy(), results.callback());
    // Reaches the two-second limit exactly. The completion then comes from another queue, so the
    // test has to wait for it before looking at the result.
    clock.advanceMillis(2000);
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_TRUE(scripted.taskCancelled());
    // The late answer holds a usable bid, so if it got through it would show up as a second
    // completion, a success. The count staying at one proves it was dropped.
    scripted.answer(responseWithBids({videoBid("late", 1)}));
    ASSERT_EQ(results.count(), 1u);
    const QORRewardedVideoLoadResult result = results.first();
    EXPECT_EQ(result.status, QORRewardedVideoLoadStatus::timeout);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QORErrorCode::requestTimeout);
    EXPECT_EQ(result.error->userDescription, "请求超时");
    EXPECT_EQ(result.error->debugDescription, "rewarded video load timeout");
    EXPECT_EQ(result.error->context.operation, "loadRewardedVideoAd");
    EXPECT_EQ(result.error->context.requestId, "req-ctx");
    EXPECT_EQ(result.requestId, "req-ctx");
    EXPECT_EQ(result.traceId, "trace-ctx");
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.rewardedData);
    EXPECT_EQ(result.request, request);
    // The duration follows the manual clock: 2000 ms advanced gives 2.0, however long the wait
    // took in real time.
    EXPECT_NEAR(result.duration, 2.0, 1e-5);
}

TEST_F(QORRewardedVideoLoaderTest, AResultBeforeTheTimeoutIsTheOnlyOne) {
    QORRewardedVideoLoader(context, false, scripted.action())
        .load(request, defaultRewardedPolicy(), results.callback());
    // Half a second into a two-second limit, so the answer wins the race and the duration is 0.5.
    clock.advanceMillis(500);
    scripted.answer(responseWithBids({videoBid("b", 1)}));
    ASSERT_EQ(results.count(), 1u);
    EXPECT_EQ(results.first().status, QORRewardedVideoLoadStatus::success);
    EXPECT_NEAR(results.first().duration, 0.5, 1e-5);
    EXPECT_FALSE(scripted.taskCancelled());
    // Brings the clock to 5.5 seconds, well past the two-second limit, so a timeout that was still
    // armed would fire now.
    clock.advanceMillis(5000);
    // The condition never holds, so the loop runs for its full 0.2 seconds. That gives a stray
    // completion from another queue time to arrive before the count is checked again.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(results.count(), 1u);
}

TEST_F(QORRewardedVideoLoaderTest, TimeoutsBelowATenthOfASecondWaitATenth) {
    // NaN is listed because it compares false with every number: a plain "less than 0.1" test
    // would let it through, unlike zero and -1.
    for (double timeout : {0.0, -1.0, std::nan("")}) {
        request.timeout = timeout;
        Received<QORRewardedVideoLoadResult> timedOut;
        QORRewardedVideoLoader(context, false, scripted.action())
            .load(request, defaultRewardedPolicy(), timedOut.callback());
        // One millisecond short of the 100 ms minimum. The short loop run after it lets a
        // completion that came too early be seen.
        clock.advanceMillis(99);
        platform::MainLoop::shared().runUntil([] { return false; }, 0.05);
        EXPECT_EQ(timedOut.count(), 0u) << timeout;
        // Makes exactly 100 ms, where the timeout must fire.
        clock.advanceMillis(1);
        ASSERT_TRUE(timedOut.waitFor(1)) << timeout;
        EXPECT_EQ(timedOut.first().status, QORRewardedVideoLoadStatus::timeout);
    }
}

// The action returns no task and drops its completion, so nothing can answer and there is nothing
// to cancel. The timeout alone must still end the load.
TEST_F(QORRewardedVideoLoaderTest, ALoadActionThatStartsNothingEndsByTimeout) {
    QORRewardedVideoLoader(context, false, [](auto) {
        return std::optional<platform::Task<void>>();
    }).load(request, defaultRewardedPolicy(), results.callback());
    clock.advanceMillis(2000);
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.first().status, QORRewardedVideoLoadStatus::timeout);
}

// One loader, two loads in flight: each result has its own request, settings and outcome, whichever path ends it,
// and the loader may be gone before either ends.
TEST_F(QORRewardedVideoLoaderTest, OverlappingLoadsOfOneLoaderKeepTheirOwnRequests) {
    std::mutex lock;
    // Holds the completions in the order of the loads: index 0 belongs to the first load and index
    // 1 to the second.
    std::vector<std::function<void(Result<AdResponse>)>> pending;
    // Held in an optional so that the test can destroy the loader at a chosen moment, while both
    // loads are pending.
    auto loader = std::make_optional<QORRewardedVideoLoader>(context, false,
                                                             [&](std::function<void(Result<AdResponse>)> completion) {
                                                                 std::lock_guard guard(lock);
                                                                 pending.push_back(std::move(completion));
                                                                 return std::optional<platform::Task<void>>();
                                                             });
    QORRewardedVideoLoadRequest first = rewardedRequest(1.0);
    // At over thirty characters, the tag is too long for the inline buffer of the common string
    // implementations, so it lives on the heap. A result that read a request already gone would
    // then touch freed memory, which a memory checker can catch.
    first.tagId = "tag-first-of-two-overlapping-loads";
    QORRewardedVideoLoadRequest second = rewardedRequest(3.0);
    second.tagId = "tag-second-of-two-overlapping-loads";
    Received<QORRewardedVideoLoadResult> timedOut;
    Received<QORRewardedVideoLoadResult> answered;
    loader->load(first, defaultRewardedPolicy(), timedOut.callback());
    // The skip offset of 4 marks this load's policy, so the result can show that the settings came
    // from the second call and not the first.
    loader->load(second,
                 QORRewardedVideoPolicy{.skipAfterSeconds = 4,
                                        .autoCloseAfterReward = false,
                                        .skipEnabled = true,
                                        .rewardOnVideoComplete = true,
                                        .maxRewardPerSession = {}},
                 answered.callback());
    // Both loads are still open here. What they need to finish, such as the request context, must
    // therefore be kept alive by the loads themselves.
    loader.reset();
    // Counts on the load action being called before load returns; the indexes used below are valid
    // only if both completions are stored.
    ASSERT_EQ(pending.size(), 2u);

    // One second is the first load's limit but not the second's, which is three, so only the first
    // times out.
    clock.advanceMillis(1000);
    ASSERT_TRUE(timedOut.waitFor(1));
    // Answered out of order on purpose: the second load completes before the first one's late
    // answer comes in.
    pending[1](responseWithBids({videoBid("b", 1)}));
    ASSERT_EQ(answered.count(), 1u);
    // The first load has already ended by timeout, so this usable bid must not produce another
    // result for either load.
    pending[0](responseWithBids({videoBid("late", 1)}));
    // Takes the clock to six seconds, past the second load's three-second limit, to show that its
    // timeout no longer counts once it has been answered.
    clock.advanceMillis(5000);
    platform::MainLoop::shared().runUntil([] { return false; }, 0.2);

    ASSERT_EQ(timedOut.count(), 1u);
    ASSERT_EQ(answered.count(), 1u);
    EXPECT_EQ(timedOut.first().status, QORRewardedVideoLoadStatus::timeout);
    EXPECT_EQ(timedOut.first().request, first);
    EXPECT_EQ(timedOut.first().traceId, "trace-ctx");
    const QORRewardedVideoLoadResult result = answered.first();
    EXPECT_EQ(result.status, QORRewardedVideoLoadStatus::success);
    EXPECT_EQ(result.request, second);
    EXPECT_EQ(result.requestId, "req-ctx");
    ASSERT_TRUE(result.rewardedData);
    EXPECT_EQ(result.rewardedData->rewardedData.skipAfterSeconds, 4) << "the second load's policy";
    // Answered when the clock stood at 1000 ms, so the duration is 1.0 and not the load's limit of
    // 3.0.
    EXPECT_NEAR(result.duration, 1.0, 1e-5);
}

TEST_F(QORRewardedVideoLoaderTest, PipelineErrorsNoFillAndInvalidMaterial) {
    // The context has a request id but no trace id. The failed result takes "req-err" from the
    // error and falls back to the loader's "trace-ctx" for the missing one, so the ids are not
    // replaced as a pair.
    QORErrorContext withIds;
    withIds.module = QORErrorModule::sdk;
    withIds.operation = "loadAd";
    withIds.requestId = "req-err";
    QORError error(QORErrorCode::configurationMissing, withIds);
    const auto failed = loadAnswered(std::unexpected(error));
    EXPECT_EQ(failed.status, QORRewardedVideoLoadStatus::failed);
    EXPECT_EQ(failed.error, error);
    EXPECT_EQ(failed.requestId, "req-err");
    EXPECT_EQ(failed.traceId, "trace-ctx") << "each id on its own";
    EXPECT_FALSE(failed.response);

    // An answer with a no-bid reason and no bids is an ordinary outcome: the status alone says so,
    // with no error, and the answer stays in the result for the caller to read.
    AdResponse noFill;
    noFill.nbr = 3;
    const auto empty = loadAnswered(noFill);
    EXPECT_EQ(empty.status, QORRewardedVideoLoadStatus::noFill);
    EXPECT_FALSE(empty.error);
    EXPECT_EQ(empty.response, noFill);
    EXPECT_EQ(empty.requestId, "req-ctx");

    // With neither a reason nor a bid the answer counts as malformed rather than as no fill, so it
    // does carry an error.
    const auto nothing = loadAnswered(AdResponse{});
    EXPECT_EQ(nothing.status, QORRewardedVideoLoadStatus::invalidMaterial);
    ASSERT_TRUE(nothing.error);
    EXPECT_EQ(nothing.error->code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(nothing.error->debugDescription, "rewarded response has no usable bid");
    EXPECT_TRUE(nothing.response);

    // Here bids exist but the mapper turns down both of them, so the code is missingRequiredField
    // instead of the invalidResponseFormat given when there is no bid to map. The answer is kept
    // in either case.
    const auto rejected = loadAnswered(responseWithBids({videoBid("a", 5, ""), videoBid("b", 3, " ")}));
    EXPECT_EQ(rejected.status, QORRewardedVideoLoadStatus::invalidMaterial);
    ASSERT_TRUE(rejected.error);
    EXPECT_EQ(rejected.error->code, QORErrorCode::missingRequiredField);
    EXPECT_EQ(rejected.error->userDescription, "缺少必要字段");
    EXPECT_EQ(rejected.error->debugDescription, "rewarded mapper rejected material");
    EXPECT_EQ(rejected.error->context.traceId, "trace-ctx");
    EXPECT_TRUE(rejected.response);
}

// Checks the three sort keys one after the other, with each input arranged so that the next key
// down would pick a different winner.
TEST_F(QORRewardedVideoLoaderTest, BidOrderPriceFirstThenIdThenResponseOrder) {
    struct Case {
        const char* name;
        std::vector<Bid> bids;
        std::string winner;
    };
    // Same id and same price, so only the place in the answer can separate these two; the URLs
    // differ so that the test can tell which one won.
    Bid sameA = videoBid("same", 10, "https://cdn/first.mp4");
    Bid sameB = videoBid("same", 10, "https://cdn/second.mp4");
    // In the first case 100 is tried before 50 but is rejected. In the second, "a-unpriced" would
    // win by id, so price must be compared first. In the third, "b" comes first in the answer, so
    // id must come before response order.
    const std::vector<Case> cases{
        {"a richer bid without video loses", {videoBid("rich", 100, ""), videoBid("poor", 50)}, "poor"},
        {"no price comes last", {videoBid("a-unpriced"), videoBid("z-priced", 10)}, "z-priced"},
        {"equal prices by id", {videoBid("b", 10), videoBid("a", 10)}, "a"},
    };
    for (const Case& c : cases) {
        const auto result = loadAnswered(responseWithBids(c.bids));
        ASSERT_TRUE(result.isSuccess()) << c.name;
        EXPECT_EQ(result.rewardedData->rewardedData.bidId, c.winner) << c.name;
        EXPECT_EQ(result.rewardedData->rewardedData.requestId, "req-ctx");
        EXPECT_EQ(result.rewardedData->rewardedData.traceId, "trace-ctx");
    }
    // The bid id is "same" for both, so the video URL is what identifies the winner.
    const auto tie = loadAnswered(responseWithBids({sameA, sameB}));
    EXPECT_EQ(tie.rewardedData->videoData.videoAsset.url, "https://cdn/first.mp4");
}

TEST_F(QORRewardedVideoLoaderTest, TheKeptModelOwnsItsBidWhileTheLaterBidsAreMappedToo) {
    // The winner, "a" at 10, sits in the middle of the answer. A holder that pointed at the first
    // or last bid would therefore read the wrong id.
    const auto result = loadAnswered(responseWithBids({videoBid("c", 8), videoBid("a", 10), videoBid("b", 9)}));
    ASSERT_TRUE(result.isSuccess());
    // The loader's own result, whose answer held the bids, is gone by now: every holder still reads the winner.
    const QORRewardedVideoDisplayModel& model = *result.rewardedData;
    // Comparing ids alone would also pass with separate equal copies; sharesWith checks that the
    // holders refer to one and the same bid.
    for (const SharedValue<Bid>* holder : {&model.rawBid, &model.rewardedData.rawBid, &model.displayModel->rawBid,
                                           &model.videoData.rawBid, &model.videoData.displayModel->rawBid}) {
        EXPECT_EQ((*holder)->id, "a");
        EXPECT_TRUE(holder->sharesWith(model.rawBid));
    }
    // The response keeps its bids in the order they arrived, not in price order, so the winner is
    // still at index 1.
    EXPECT_EQ(*model.rawBid, (*(*result.response->seatbid)[0].bid)[1]);
}

// Calls the settings step directly, without a load, so each source can be set or left out on its
// own.
TEST_F(QORRewardedVideoLoaderTest, SettingsPrecedenceRequestThenStrategyThenPolicy) {
    const QORRewardedVideoPolicy policy{.skipAfterSeconds = 15,
                                        .autoCloseAfterReward = false,
                                        .skipEnabled = true,
                                        .rewardOnVideoComplete = true,
                                        .maxRewardPerSession = std::nullopt};
    struct Case {
        const char* name;
        std::optional<std::int64_t> requestSkip;
        std::optional<double> strategySkip;
        std::int64_t expected;
    };
    // The strategy's 8.9 is cut to 8, not rounded to 9. NaN counts as no value, so the policy's 15
    // applies; converting NaN to an integer is undefined in C++. The request's -2 still wins over
    // the strategy and is then raised to 0, so a negative value does not fall through to the next
    // source.
    for (const Case& c : {Case{"request wins", 3, 8.9, 3}, Case{"strategy truncated", std::nullopt, 8.9, 8},
                          Case{"policy", std::nullopt, std::nullopt, 15},
                          Case{"NaN strategy", std::nullopt, std::nan(""), 15}, Case{"negative request", -2, 8.9, 0}}) {
        request.skipAfterSeconds = c.requestSkip;
        QORDisplayPolicy display;
        display.skipAfterSeconds = c.strategySkip;
        const auto decision = decisionWith(display);
        EXPECT_EQ(QORRewardedVideoLoader::settle(request, policy, &decision, false).skipAfterSeconds, c.expected)
            << c.name;
    }
    // Clears the -2 left by the last case, which would otherwise override the skip offsets in the
    // checks below.
    request.skipAfterSeconds.reset();

    QORDisplayPolicy display;
    display.showTimeoutSeconds = 0.3;
    display.muted = false;
    display.skipEnabled = false;
    display.rewardOnVideoComplete = false;
    // The policy above allows the skip and the reward and sets no cap. The decision says the
    // opposite on each, so the values checked next can be traced to the strategy.
    auto decision = decisionWith(display, QORFrequencyPolicy{.maxRewardPerSession = 2});
    auto settled = QORRewardedVideoLoader::settle(request, policy, &decision, false);
    EXPECT_EQ(settled.showTimeout, 1.0);
    EXPECT_EQ(settled.playbackConfig, (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                              .initialMuted = false,
                                                              .resumeWhenVisible = true,
                                                              .autoplayRequiresExposure = true}));
    EXPECT_FALSE(settled.skipEnabled);
    EXPECT_FALSE(settled.rewardOnVideoComplete);
    EXPECT_EQ(settled.maxRewardPerSession, 2);

    // Policy and decision both refuse the reward on completion and both cap it at 2, yet the
    // result is true with no cap: the transport overrides both sources.
    const auto v2 = QORRewardedVideoLoader::settle(request,
                                                   QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                                                          .autoCloseAfterReward = false,
                                                                          .skipEnabled = true,
                                                                          .rewardOnVideoComplete = false,
                                                                          .maxRewardPerSession = 2},
                                                   &decision, true);
    EXPECT_TRUE(v2.rewardOnVideoComplete) << "the second-generation transport forces the reward";
    EXPECT_EQ(v2.maxRewardPerSession, std::nullopt);
    // The same with no decision at all, which shows that the override does not depend on a
    // strategy being present.
    const auto v2Bare = QORRewardedVideoLoader::settle(request,
                                                       QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                                                              .autoCloseAfterReward = false,
                                                                              .skipEnabled = true,
                                                                              .rewardOnVideoComplete = false,
                                                                              .maxRewardPerSession = 2},
                                                       nullptr, true);
    EXPECT_TRUE(v2Bare.rewardOnVideoComplete);
    EXPECT_EQ(v2Bare.maxRewardPerSession, std::nullopt);

    // The request's own show timeout is raised to a second here, however the request was filled.
    for (auto [given, settledTimeout] :
         {std::pair{4.0, 4.0}, {0.2, 1.0}, {0.0, 1.0}, {std::nan(""), 1.0}, {5.0, 5.0}, {-4.0, 1.0}}) {
        request.showTimeout = given;
        EXPECT_EQ(QORRewardedVideoLoader::settle(request, policy, nullptr, false).showTimeout, settledTimeout) << given;
    }
    // The request has no skip offset and there is no decision, so the policy's -7 is used and
    // raised to 0, just as the request's -2 was.
    EXPECT_EQ(QORRewardedVideoLoader::settle(request,
                                             QORRewardedVideoPolicy{.skipAfterSeconds = -7,
                                                                    .autoCloseAfterReward = false,
                                                                    .skipEnabled = true,
                                                                    .rewardOnVideoComplete = true,
                                                                    .maxRewardPerSession = {}},
                                             nullptr, false)
                  .skipAfterSeconds,
              0)
        << "a configuration's negative offset is clamped here";
}

// Follows the override through a whole load, up to the mapped model that the view will read.
TEST_F(QORRewardedVideoLoaderTest, TheSecondGenerationTransportMarksTheModelAndLiftsTheCap) {
    AdResponse response = responseWithBids({videoBid("b", 1)});
    // The display policy is left at its defaults and there is no frequency policy, so the strategy
    // overrides nothing and the differences below come from the transport.
    response.strategyDecision = decisionWith(QORDisplayPolicy{});
    const auto result = loadAnswered(response, true,
                                     QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                                            .autoCloseAfterReward = false,
                                                            .skipEnabled = true,
                                                            .rewardOnVideoComplete = false,
                                                            .maxRewardPerSession = 2});
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.rewardedData->usesSDKV2LocalRewardContract());
    EXPECT_TRUE(result.rewardedData->rewardedData.rewardOnVideoComplete);
    EXPECT_EQ(result.rewardedData->rewardedData.maxRewardPerSession, std::nullopt);
    // The transport changes the reward settings only; the skip offset is still the policy's 15.
    EXPECT_EQ(result.rewardedData->rewardedData.skipAfterSeconds, 15);

    // The same answer and policy over the first-generation transport: the refused reward and the
    // cap of 2 now reach the model unchanged.
    const auto v1 = loadAnswered(response, false,
                                 QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                                        .autoCloseAfterReward = false,
                                                        .skipEnabled = true,
                                                        .rewardOnVideoComplete = false,
                                                        .maxRewardPerSession = 2});
    EXPECT_FALSE(v1.rewardedData->usesSDKV2LocalRewardContract());
    EXPECT_FALSE(v1.rewardedData->rewardedData.rewardOnVideoComplete);
    EXPECT_EQ(v1.rewardedData->rewardedData.maxRewardPerSession, 2);
}

}  // namespace
}  // namespace qor
