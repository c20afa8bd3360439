/*
 * Loads one banner by racing the load action against the request's time limit and hands over a
 * single result. The request, refresh policy and context travel in the race's state, from which
 * the winning path builds its result. A filled answer goes on to settleResponse, which fixes the
 * display settings before the bids are mapped with them.
 */
#include "qor/formats/banner/QORBannerAdLoader.h"

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"

namespace qor {

namespace {

constexpr const char* kBannerLoadOperation = "loadBannerAd";

// Steps after a filled answer: resolve policy and close button, then map every bid in order.
void settleResponse(QORBannerAdLoadResult& result, const QORBannerAdLoadRequest& request,
                    const QORBannerRefreshPolicy& refreshPolicy, const QORRequestContext& context) {
    // Refers into the result, so the response must not be replaced or moved while the steps below
    // run.
    const AdResponse& response = *result.response;
    const auto candidates = QORSdkInternals::rankedBids(response);
    const QORAdLoadDecision* decision = response.strategyDecision ? &*response.strategyDecision : nullptr;
    // A copy, so that result.request keeps the host's values while the models get the adjusted
    // ones.
    QORBannerAdLoadRequest effective = request;
    // Must come before the mapping, which dereferences this field; the host may have left it
    // absent.
    effective.refreshPolicy =
        QORDisplayPolicyResolver::bannerRefreshPolicy(request.refreshPolicy, refreshPolicy, decision);
    // The strategy may only switch the close button off.
    effective.showCloseButton = request.showCloseButton && QORDisplayPolicyResolver::closeEnabled(true, decision);
    if (candidates.empty()) {
        result.status = QORBannerAdLoadStatus::invalidMaterial;
        result.error = loadRequestError(kBannerLoadOperation, QORErrorCode::invalidResponseFormat, "响应结构异常",
                                        "banner response has no usable bid", context);
        return;
    }
    // Every bid's models share the response's decision.
    const SharedOptional<QORAdLoadDecision>& sharedDecision = response.strategyDecision;
    // If the first of three bids is rejected and the second is usable, the second becomes
    // bannerData and the third is mapped and dropped.
    mapEveryBid(candidates, result.bannerData, [&](auto& out, const SharedValue<Bid>& bid) {
        return QORBannerDisplayModelMapper::mapInto(out, bid, context.requestId, context.traceId, effective,
                                                    *effective.refreshPolicy, sharedDecision);
    });
    // Still empty only when every candidate was rejected.
    if (!result.bannerData) {
        result.status = QORBannerAdLoadStatus::invalidMaterial;
        result.error = loadRequestError(kBannerLoadOperation, QORErrorCode::missingRequiredField, "缺少必要字段",
                                        "banner mapper rejected material", context);
        return;
    }
    result.status = QORBannerAdLoadStatus::success;
}

}  // namespace

QORBannerAdLoader::QORBannerAdLoader(QORRequestContext requestContext, QORLoadAdAction loadAdAction)
    : QORBannerAdLoader(std::make_shared<const QORRequestContext>(std::move(requestContext)), std::move(loadAdAction)) {
}

QORBannerAdLoader::QORBannerAdLoader(std::shared_ptr<const QORRequestContext> requestContext,
                                     QORLoadAdAction loadAdAction)
    : requestContext_(std::move(requestContext)), loadAdAction_(std::move(loadAdAction)) {}

// Request and policy are copied into the race, so the caller's references need not outlive this
// call. The completion may run before it returns, when the action answers at once.
void QORBannerAdLoader::load(const QORBannerAdLoadRequest& request, const QORBannerRefreshPolicy& refreshPolicy,
                             Completion completion) const {
    using State = QORLoadState<QORBannerAdLoadRequest, QORBannerRefreshPolicy>;
    raceLoad(
        effectiveLoadTimeout(request.timeout), loadAdAction_, State{requestContext_, request, refreshPolicy},
        [](State& state) {
            return timedOutLoadResult<QORBannerAdLoadResult>(
                state, loadRequestError(kBannerLoadOperation, QORErrorCode::requestTimeout, "请求超时",
                                        "banner load timeout", *state.context));
        },
        [](State& state, Result<AdResponse>&& outcome) {
            return finishedLoadResult<QORBannerAdLoadResult>(state, std::move(outcome), [&state](auto& result) {
                // Tested first, because settleResponse reports an answer without usable bids as
                // invalidMaterial.
                if (result.response->isNoFill()) {
                    result.status = QORBannerAdLoadStatus::noFill;
                } else {
                    // Takes the request from the result: finishedLoadResult has already moved it
                    // out of the state, whose settings and context are still intact.
                    settleResponse(result, result.request, state.settings, *state.context);
                }
            });
        },
        [completion = std::move(completion)](const QORBannerAdLoadResult& result) {
            // A load may be started with an empty completion; its result is then dropped.
            if (completion) completion(result);
        });
}

}  // namespace qor
