/*
 * Checks the two holders that pass video ad events on to a registered listener. Recording
 * listeners note the name of each callback, so a test sees which one ran and that no other did.
 * Further cases cover the error supplied when a failure comes without one, listeners that are
 * released while registered, the separation of the shared instance from others, and a listener
 * that swaps itself out during a callback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor/compat/FullVideoUtils.h"
#include "qor/compat/RewardVideoUtils.h"

namespace qor {
namespace {

// The vector keeps callbacks in order, while clicked and failure hold only the latest argument,
// since each new call overwrites them.
struct RewardRecorder : RewardVideoListener {
    std::vector<std::string> calls;
    std::optional<ActResultRequest> clicked;
    std::optional<QORError> failure;
    void onAdSucceed() override { calls.push_back("succeed"); }
    void onAdExposure() override { calls.push_back("exposure"); }
    // A click forwarded without a request leaves clicked empty, just as no click would; only the
    // entry in calls tells the two apart.
    void onAdClicked(const std::optional<ActResultRequest>& r) override { calls.push_back("clicked"), clicked = r; }
    void onAdClose() override { calls.push_back("close"); }
    void onAdFailed(const QORError& e) override { calls.push_back("failed"), failure = e; }
    void onVideoCached() override { calls.push_back("cached"); }
    void onVideoComplete() override { calls.push_back("complete"); }
    void onVideoSkip() override { calls.push_back("skip"); }
    void onAdReward() override { calls.push_back("reward"); }
};

// Differs from the reward recorder in its names: a skip is written as "skipped" here and as "skip"
// there. The click request is ignored, so these tests check only that the click arrives.
struct FullRecorder : FullScreenVideoListener {
    std::vector<std::string> calls;
    std::optional<QORError> failure;
    void onAdExposure() override { calls.push_back("exposure"); }
    void onAdClicked(const std::optional<ActResultRequest>&) override { calls.push_back("clicked"); }
    void onAdClose() override { calls.push_back("close"); }
    void onVideoComplete() override { calls.push_back("complete"); }
    void onVideoSkipped() override { calls.push_back("skipped"); }
    void onVideoCached() override { calls.push_back("cached"); }
    void onAdFailed(const QORError& e) override { calls.push_back("failed"), failure = e; }
};

// Has both a URL and an extras entry, so the later equality check covers more than one field.
const ActResultRequest videoUtilsRequest{.clickURL = "https://c.example", .extras = {{"a", "b"}}};

TEST(RewardVideoUtilsTest, ForwardsEachEventToItsOperation) {
    // The generic lambdas in the table take their parameter type from this std::function. The
    // expected name also serves as the trace label when a row fails.
    struct Case {
        std::function<void(RewardVideoUtils&)> forward;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {[](auto& u) { u.adSucceed(); }, "succeed"},
        {[](auto& u) { u.adExposure(); }, "exposure"},
        {[](auto& u) { u.adClicked(std::nullopt); }, "clicked"},
        {[](auto& u) { u.adClose(); }, "close"},
        {[](auto& u) { u.adFailed(std::nullopt); }, "failed"},
        {[](auto& u) { u.videoCached(); }, "cached"},
        {[](auto& u) { u.videoComplete(); }, "complete"},
        {[](auto& u) { u.videoSkip(); }, "skip"},
        {[](auto& u) { u.adReward(); }, "reward"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        RewardVideoUtils utils;
        // A new holder and recorder for each row keep the list down to that row's callback. This
        // local pointer is also what keeps the listener alive, as the holder does not.
        const auto listener = std::make_shared<RewardRecorder>();
        utils.setRewardVideoListener(listener);
        c.forward(utils);
        // Comparing the whole list fails on a wrong callback, a missing one and a second one
        // alike.
        EXPECT_EQ(listener->calls, std::vector<std::string>{c.expected});
    }
}

TEST(FullVideoUtilsTest, ForwardsEachEventToItsOperation) {
    struct Case {
        std::function<void(FullVideoUtils&)> forward;
        std::string expected;
    };
    // The table has no rows for success or reward, which the full-screen listener does not record.
    // The videoSkip row expects "skipped", following the name of the listener's own callback.
    const std::vector<Case> cases = {
        {[](auto& u) { u.adExposure(); }, "exposure"}, {[](auto& u) { u.adClicked(std::nullopt); }, "clicked"},
        {[](auto& u) { u.adClose(); }, "close"},       {[](auto& u) { u.adFailed(std::nullopt); }, "failed"},
        {[](auto& u) { u.videoCached(); }, "cached"},  {[](auto& u) { u.videoComplete(); }, "complete"},
        {[](auto& u) { u.videoSkip(); }, "skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        FullVideoUtils utils;
        const auto listener = std::make_shared<FullRecorder>();
        utils.setFullScreenVideoListener(listener);
        c.forward(utils);
        EXPECT_EQ(listener->calls, std::vector<std::string>{c.expected});
    }
}

TEST(RewardVideoUtilsTest, FailureWithoutErrorIsNoFillAndAGivenErrorPassesUnchanged) {
    RewardVideoUtils utils;
    const auto listener = std::make_shared<RewardRecorder>();
    utils.setRewardVideoListener(listener);

    // The callback takes a plain error reference, not an optional, so the holder has to supply an
    // error object when it is given none.
    utils.adFailed(std::nullopt);
    // ASSERT ends the test here if nothing was recorded; the checks below dereference the
    // optional, which would be undefined when empty.
    ASSERT_TRUE(listener->failure);
    EXPECT_EQ(listener->failure->code, QORErrorCode::noFill);
    EXPECT_EQ(listener->failure->userDescription, "无可用广告");
    EXPECT_EQ(listener->failure->debugDescription, "Unknown error occurred");
    // The outer parentheses are needed: without them the preprocessor would split the braced list
    // at its comma into an extra macro argument.
    EXPECT_EQ(listener->failure->context, (QORErrorContext{QORErrorModule::sdk, "rewardVideo"}));
    EXPECT_EQ(listener->failure->errorDomain, QORErrorDomain::request);
    EXPECT_EQ(listener->failure->errorLevel, QORErrorLevel::warning);
    EXPECT_EQ(listener->failure->errorStage, QORErrorStage::request);

    // Differs from the supplied error in code, module and operation, so equality below shows that
    // the holder put none of its own values over it.
    const QORError given(QORErrorCode::requestTimeout, QORErrorContext{QORErrorModule::network, "load"});
    utils.adFailed(given);
    EXPECT_EQ(*listener->failure, given);

    utils.adClicked(videoUtilsRequest);
    // An empty optional never equals a plain value, so this also proves that a request arrived.
    EXPECT_EQ(listener->clicked, videoUtilsRequest);
}

TEST(FullVideoUtilsTest, FailureWithoutErrorNamesTheFullVideoOperation) {
    FullVideoUtils utils;
    const auto listener = std::make_shared<FullRecorder>();
    utils.setFullScreenVideoListener(listener);
    utils.adFailed(std::nullopt);
    ASSERT_TRUE(listener->failure);
    EXPECT_EQ(listener->failure->code, QORErrorCode::noFill);
    EXPECT_EQ(listener->failure->userDescription, "无可用广告");
    // The reward holder writes "rewardVideo" in this place while code and module are the same, so
    // the operation is what tells the two sources apart.
    EXPECT_EQ(listener->failure->context.operation, "fullVideo");
    EXPECT_EQ(listener->failure->context.module, QORErrorModule::sdk);
}

TEST(VideoListenerUtilsTest, ReleasedListenersAreDroppedSilently) {
    RewardVideoUtils reward;
    FullVideoUtils full;
    auto rewardListener = std::make_shared<RewardRecorder>();
    auto fullListener = std::make_shared<FullRecorder>();
    // Watches the listener without owning it. Once the shared pointers are reset below, this can
    // expire only if the holder has no owning reference.
    std::weak_ptr<RewardRecorder> weakReward = rewardListener;
    reward.setRewardVideoListener(rewardListener);
    full.setFullScreenVideoListener(fullListener);
    rewardListener.reset();
    fullListener.reset();
    EXPECT_TRUE(weakReward.expired());  // the holder does not keep it alive
    // The four calls have no expectation of their own: the test passes when they return normally.
    // Both failure calls come without an error, so that path is also run with no listener left.
    reward.adReward();
    reward.adFailed(std::nullopt);
    full.adClose();
    full.adFailed(std::nullopt);
}

TEST(VideoListenerUtilsTest, SharedIsTheInstanceAndOwnInstancesHaveTheirOwnSlot) {
    EXPECT_EQ(&RewardVideoUtils::shared(), &RewardVideoUtils::getInstance());
    EXPECT_EQ(&FullVideoUtils::shared(), &FullVideoUtils::getInstance());

    const auto sharedListener = std::make_shared<RewardRecorder>();
    RewardVideoUtils::shared().setRewardVideoListener(sharedListener);
    RewardVideoUtils own;
    const auto ownListener = std::make_shared<RewardRecorder>();
    own.setRewardVideoListener(ownListener);
    // Each instance gets a different event, so a shared slot would show up as a wrong or extra
    // name in one of the two lists.
    own.adClose();
    RewardVideoUtils::getInstance().adExposure();
    // The shared instance outlives this test, so its slot is emptied for whatever runs later in
    // the process.
    RewardVideoUtils::shared().setRewardVideoListener(nullptr);
    EXPECT_EQ(ownListener->calls, std::vector<std::string>{"close"});
    EXPECT_EQ(sharedListener->calls, std::vector<std::string>{"exposure"});
}

// A listener that hands the slot to another listener from inside its callback: the holder must not be locked.
struct RewardReplacer : RewardVideoListener {
    // Not owned: it must be set before the first close event and must stay valid for as long as
    // callbacks can arrive.
    RewardVideoUtils* utils = nullptr;
    // Owned here because the holder would not keep the replacement alive after the swap.
    std::shared_ptr<RewardRecorder> next;
    void onAdClose() override { utils->setRewardVideoListener(next); }
};

TEST(RewardVideoUtilsTest, AListenerMayReplaceItselfFromItsCallback) {
    RewardVideoUtils utils;
    const auto replacer = std::make_shared<RewardReplacer>();
    replacer->utils = &utils;
    replacer->next = std::make_shared<RewardRecorder>();
    utils.setRewardVideoListener(replacer);
    // The close goes to the replacer, which installs the recorder; the reward then reaches the
    // recorder. Its list has no "close", because the event under way is not delivered again to the
    // new listener.
    utils.adClose();
    utils.adReward();
    EXPECT_EQ(replacer->next->calls, std::vector<std::string>{"reward"});
}

}  // namespace
}  // namespace qor
