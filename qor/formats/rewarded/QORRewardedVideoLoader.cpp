/*
 * Loads one rewarded ad and turns the answer into a single result for the host. `load` races the
 * ad request against a timeout, and each side of the race builds its own result. An answer passes
 * through `settleResponse`, which ranks the bids, has `settle` merge the host's request, the
 * placement policy and the response's strategy decision, and maps the bids into display models
 * with those settings. The transport flag fixed at construction follows the load throughout, since
 * it changes the reward rules.
 */
#include "qor/formats/rewarded/QORRewardedVideoLoader.h"

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

namespace {

// Shared by every error built here, so a timeout, an answer without bids and rejected material all
// name the same operation.
constexpr const char* kRewardedLoadOperation = "loadRewardedVideoAd";

}  // namespace

// Moves the context into a shared constant object, so that loads in flight can hold it without
// depending on the loader.
QORRewardedVideoLoader::QORRewardedVideoLoader(QORRequestContext requestContext, bool usesSDKV2Transport,
                                               QORLoadAdAction loadAdAction)
    : QORRewardedVideoLoader(std::make_shared<const QORRequestContext>(std::move(requestContext)), usesSDKV2Transport,
                             std::move(loadAdAction)) {}

QORRewardedVideoLoader::QORRewardedVideoLoader(std::shared_ptr<const QORRequestContext> requestContext,
                                               bool usesSDKV2Transport, QORLoadAdAction loadAdAction)
    : requestContext_(std::move(requestContext)),
      usesSDKV2Transport_(usesSDKV2Transport),
      loadAdAction_(std::move(loadAdAction)) {}

// Later steps override earlier ones: policy and request defaults first, then the decision, then
// the request's own skip delay, then the bounds. With a policy skip of 5, a decision of 10 and a
// request of 3, the result is 3; without the request's value it is 10.
QORRewardedVideoLoader::Settings QORRewardedVideoLoader::settle(const QORRewardedVideoLoadRequest& request,
                                                                const QORRewardedVideoPolicy& policy,
                                                                const QORAdLoadDecision* decision,
                                                                bool usesSDKV2Transport) {
    Settings s;
    s.skipAfterSeconds = policy.skipAfterSeconds;
    s.skipEnabled = policy.skipEnabled;
    s.rewardOnVideoComplete = policy.rewardOnVideoComplete;
    s.maxRewardPerSession = policy.maxRewardPerSession;
    s.showTimeout = request.showTimeout;
    // A config from the host replaces these defaults as a whole, not switch by switch.
    s.playbackConfig = request.playbackConfig.value_or(QORVideoPlaybackConfig{
        .autoplayEnabled = true, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = true});
    if (decision != nullptr) {
        const QORDisplayPolicy& display = decision->displayPolicy;
        if (display.skipAfterSeconds) {
            // 7.9 becomes 7; a value with no whole form, such as NaN, leaves the policy's delay in
            // place.
            if (auto whole = platform::text::truncatedInt64(*display.skipAfterSeconds)) s.skipAfterSeconds = *whole;
        }
        if (display.skipEnabled) s.skipEnabled = *display.skipEnabled;
        // On this transport the reward rules are fixed: completing the video earns the reward and
        // there is no session cap, whatever the policy or the decision says.
        if (usesSDKV2Transport) {
            s.rewardOnVideoComplete = true;
            s.maxRewardPerSession.reset();
        } else {
            if (display.rewardOnVideoComplete) s.rewardOnVideoComplete = *display.rewardOnVideoComplete;
            // A decision without a cap keeps the policy's cap rather than lifting it.
            if (decision->frequencyPolicy && decision->frequencyPolicy->maxRewardPerSession) {
                s.maxRewardPerSession = decision->frequencyPolicy->maxRewardPerSession;
            }
        }
        if (display.showTimeoutSeconds) s.showTimeout = rewardedShowTimeout(*display.showTimeoutSeconds);
        // Each absent switch keeps its earlier value. `autoplayRequiresExposure` has no
        // counterpart here, so the decision cannot change it.
        if (display.autoPlay) s.playbackConfig.autoplayEnabled = *display.autoPlay;
        if (display.muted) s.playbackConfig.initialMuted = *display.muted;
        if (display.resumeWhenVisible) s.playbackConfig.resumeWhenVisible = *display.resumeWhenVisible;
    } else if (usesSDKV2Transport) {
        s.rewardOnVideoComplete = true;
        s.maxRewardPerSession.reset();
    }
    // Comes after the decision so that the host's explicit delay wins.
    if (request.skipAfterSeconds) s.skipAfterSeconds = *request.skipAfterSeconds;
    // Bounds a timeout that came from the request; one from the decision is already at least 1 and
    // passes unchanged.
    s.showTimeout = rewardedShowTimeout(s.showTimeout);
    // Runs after every source has been merged, so a negative delay from any of them becomes 0.
    if (s.skipAfterSeconds < 0) s.skipAfterSeconds = 0;
    return s;
}

void QORRewardedVideoLoader::settleResponse(QORRewardedVideoLoadResult& result,
                                            const QORRewardedVideoPolicy& policy) const {
    settleResponse(result, policy, *requestContext_, usesSDKV2Transport_);
}

// Needs `result.request` filled in and `result.response` present, since both are read without a
// check. It uses no loader instance, which lets `load` call it from a callback that does not
// capture the loader.
void QORRewardedVideoLoader::settleResponse(QORRewardedVideoLoadResult& result, const QORRewardedVideoPolicy& policy,
                                            const QORRequestContext& context, bool usesSDKV2Transport) {
    const AdResponse& response = *result.response;
    // No fill is an ordinary outcome, so no error is set.
    if (response.isNoFill()) {
        result.status = QORRewardedVideoLoadStatus::noFill;
        return;
    }
    const auto candidates = QORSdkInternals::rankedBids(response);
    if (candidates.empty()) {
        result.status = QORRewardedVideoLoadStatus::invalidMaterial;
        result.error = loadRequestError(kRewardedLoadOperation, QORErrorCode::invalidResponseFormat, "响应结构异常",
                                        "rewarded response has no usable bid", context);
        return;
    }
    // Points into the response held by `result`, which must therefore stay in place while the
    // settings are worked out.
    const QORAdLoadDecision* decision = response.strategyDecision ? &*response.strategyDecision : nullptr;
    const Settings s = settle(result.request, policy, decision, usesSDKV2Transport);
    // `autoCloseAfterReward` comes straight from the policy, as neither the request nor the
    // decision has a say in it here.
    const QORRewardedVideoPolicy settled{.skipAfterSeconds = s.skipAfterSeconds,
                                         .autoCloseAfterReward = policy.autoCloseAfterReward,
                                         .skipEnabled = s.skipEnabled,
                                         .rewardOnVideoComplete = s.rewardOnVideoComplete,
                                         .maxRewardPerSession = s.maxRewardPerSession};
    // Every bid's models share the response's decision.
    const SharedOptional<QORAdLoadDecision>& sharedDecision = response.strategyDecision;
    mapEveryBid(candidates, result.rewardedData, [&](auto& out, const SharedValue<Bid>& bid) {
        return QORRewardedVideoDisplayModelMapper::mapInto(out, bid, context.requestId, context.traceId, s.showTimeout,
                                                           s.skipAfterSeconds, s.playbackConfig, settled,
                                                           sharedDecision);
    });
    // Must follow the mapping, which creates the model. The model gets the same flag that `settle`
    // used, so both agree on the reward rules.
    if (result.rewardedData) result.rewardedData->setUsesSDKV2LocalRewardContract(usesSDKV2Transport);
    // Bids existed but none gave a model. The status is the same as for no usable bid; the error
    // code, `missingRequiredField` here, tells the two apart.
    if (!result.rewardedData) {
        result.status = QORRewardedVideoLoadStatus::invalidMaterial;
        result.error = loadRequestError(kRewardedLoadOperation, QORErrorCode::missingRequiredField, "缺少必要字段",
                                        "rewarded mapper rejected material", context);
        return;
    }
    result.status = QORRewardedVideoLoadStatus::success;
}

void QORRewardedVideoLoader::load(const QORRewardedVideoLoadRequest& request,
                                  const QORRewardedVideoPolicy& rewardedPolicy, Completion completion) const {
    using State = QORLoadState<QORRewardedVideoLoadRequest, QORRewardedVideoPolicy>;
    // The state carries the context, request and policy to whichever side finishes the load. No
    // callback captures `this`, so none of them needs the loader to be still alive.
    raceLoad(
        effectiveLoadTimeout(request.timeout), loadAdAction_, State{requestContext_, request, rewardedPolicy},
        [](State& state) {
            return timedOutLoadResult<QORRewardedVideoLoadResult>(
                state, loadRequestError(kRewardedLoadOperation, QORErrorCode::requestTimeout, "请求超时",
                                        "rewarded video load timeout", *state.context));
        },
        [usesSDKV2Transport = usesSDKV2Transport_](State& state, Result<AdResponse>&& outcome) {
            // The flag is captured by value, and the policy is read back from `state.settings`.
            return finishedLoadResult<QORRewardedVideoLoadResult>(
                state, std::move(outcome), [&state, usesSDKV2Transport](auto& result) {
                    settleResponse(result, state.settings, *state.context, usesSDKV2Transport);
                });
        },
        [completion = std::move(completion)](const QORRewardedVideoLoadResult& result) {
            // An empty completion is allowed; the result is then dropped.
            if (completion) completion(result);
        });
}

}  // namespace qor
