/*
 * Races one load action against the request's timeout and turns the winner into a single result
 * for the completion. An answer is first checked for no-fill and otherwise settled, which resolves
 * the display settings and then maps the bids in rank order. What a load needs after load has
 * returned travels in its state, so the callbacks do not touch the loader, which may be gone by
 * then.
 */
#include "qor/formats/interstitial/QORInterstitialAdLoader.h"

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"

namespace qor {

namespace {

constexpr const char* kInterstitialLoadOperation = "loadInterstitialAd";

// Steps after a filled answer: resolve show timeout and playback, then map every bid in order.
void settleInterstitialResponse(QORInterstitialAdLoadResult& result, const QORInterstitialAdLoadRequest& request,
                                const QORRequestContext& context) {
    // Requires result.response to be set; the caller has already ruled out no-fill.
    const AdResponse& response = *result.response;
    const auto candidates = QORSdkInternals::rankedBids(response);
    const QORAdLoadDecision* decision = response.strategyDecision ? &*response.strategyDecision : nullptr;
    // The bound is applied after the policy, so it also catches a placement's value: 0.4 from the
    // policy becomes 1.0.
    const double showTimeout =
        interstitialShowTimeoutAtLeastOne(QORDisplayPolicyResolver::showTimeoutSeconds(request.showTimeout, decision));
    QORVideoPlaybackConfig playback =
        QORDisplayPolicyResolver::videoPlaybackConfig(request.videoPlaybackConfig, decision);
    // The exposure rule stays the host's, so whatever the resolver left in this field is
    // overwritten with the request's value.
    playback.autoplayRequiresExposure = request.videoPlaybackConfig.autoplayRequiresExposure;
    if (candidates.empty()) {
        result.status = QORInterstitialAdLoadStatus::invalidMaterial;
        result.error = loadRequestError(kInterstitialLoadOperation, QORErrorCode::invalidResponseFormat, "响应结构异常",
                                        "interstitial response has no usable bid", context);
        return;
    }
    // Every bid's models share the response's decision.
    const SharedOptional<QORAdLoadDecision>& sharedDecision = response.strategyDecision;
    mapEveryBid(candidates, result.interstitialData, [&](auto& out, const SharedValue<Bid>& bid) {
        return QORInterstitialDisplayModelMapper::mapInto(out, bid, context.requestId, context.traceId, showTimeout,
                                                          playback, sharedDecision);
    });
    // There were bids but none gave a model, which is reported with a different code from an
    // answer without bids.
    if (!result.interstitialData) {
        result.status = QORInterstitialAdLoadStatus::invalidMaterial;
        result.error = loadRequestError(kInterstitialLoadOperation, QORErrorCode::missingRequiredField, "缺少必要字段",
                                        "interstitial mapper rejected material", context);
        return;
    }
    result.status = QORInterstitialAdLoadStatus::success;
}

}  // namespace

// Moves the context into shared ownership, so both constructors leave the loader in the same
// state.
QORInterstitialAdLoader::QORInterstitialAdLoader(QORRequestContext requestContext, QORLoadAdAction loadAdAction)
    : QORInterstitialAdLoader(std::make_shared<const QORRequestContext>(std::move(requestContext)),
                              std::move(loadAdAction)) {}

QORInterstitialAdLoader::QORInterstitialAdLoader(std::shared_ptr<const QORRequestContext> requestContext,
                                                 QORLoadAdAction loadAdAction)
    : requestContext_(std::move(requestContext)), loadAdAction_(std::move(loadAdAction)) {}

void QORInterstitialAdLoader::load(const QORInterstitialAdLoadRequest& request, Completion completion) const {
    using State = QORLoadState<QORInterstitialAdLoadRequest>;
    raceLoad(
        effectiveLoadTimeout(request.timeout), loadAdAction_, State{requestContext_, request},
        [](State& state) {
            return timedOutLoadResult<QORInterstitialAdLoadResult>(
                state, loadRequestError(kInterstitialLoadOperation, QORErrorCode::requestTimeout, "请求超时",
                                        "interstitial load timeout", *state.context));
        },
        [](State& state, Result<AdResponse>&& outcome) {
            return finishedLoadResult<QORInterstitialAdLoadResult>(state, std::move(outcome), [&state](auto& result) {
                // Asked before the bids are looked at, so an answer that counts as no-fill ends as
                // noFill even when it also lists bids.
                if (result.response->isNoFill()) {
                    result.status = QORInterstitialAdLoadStatus::noFill;
                } else {
                    // Takes the request kept in the result, because load's own parameter is a
                    // reference that may no longer be valid when the answer arrives.
                    settleInterstitialResponse(result, result.request, *state.context);
                }
            });
        },
        [completion = std::move(completion)](const QORInterstitialAdLoadResult& result) {
            // An empty completion is allowed; calling an empty std::function would throw.
            if (completion) completion(result);
        });
}

}  // namespace qor
