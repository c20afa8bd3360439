/*
 * Runs a load as a race between the load action and a timer and turns the winner into one result.
 * `load` gives the race a state with the context and the request, and separate functions for the
 * timeout, the answer and the delivery. An answer is settled by settleResponse, which
 * mapSplashLoadResponse also uses for a response already in hand. That step reads the response and
 * the request from the result it fills, so both must be in place first.
 */
#include "qor/formats/splash/QORSplashAdLoader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"

namespace qor {

namespace {

constexpr const char* kSplashLoadOperation = "loadSplashAd";

}  // namespace

QORSplashAdLoader::QORSplashAdLoader(QORRequestContext requestContext, QORLoadAdAction loadAdAction)
    : QORSplashAdLoader(std::make_shared<const QORRequestContext>(std::move(requestContext)), std::move(loadAdAction)) {
}

QORSplashAdLoader::QORSplashAdLoader(std::shared_ptr<const QORRequestContext> requestContext,
                                     QORLoadAdAction loadAdAction)
    : requestContext_(std::move(requestContext)), loadAdAction_(std::move(loadAdAction)) {}

QORSplashAdLoadResult QORSplashAdLoader::mapSplashLoadResponse(AdResponse response, QORSplashAdLoadRequest loadRequest,
                                                               const QORRequestContext& context) {
    // Member by member: a brace list of a record this large is zero-filled whole first (14 KB).
    QORSplashAdLoadResult result;
    result.request = std::move(loadRequest);
    result.requestId = context.requestId;
    result.traceId = context.traceId;
    result.response = std::move(response);
    settleResponse(result, context);
    return result;
}

void QORSplashAdLoader::settleResponse(QORSplashAdLoadResult& result, const QORRequestContext& context) {
    const AdResponse& response = *result.response;
    const QORSplashAdLoadRequest& request = result.request;
    // The status is set ahead of each check, so every return leaves the right one: a no-fill goes
    // out here without an error.
    result.status = QORSplashAdLoadStatus::noFill;
    if (response.isNoFill()) return;
    const auto candidates = QORSdkInternals::rankedBids(response);
    const QORAdLoadDecision* decision = response.strategyDecision ? &*response.strategyDecision : nullptr;
    // The policy's value is bounded from below here: 3.7 from the placement ends as 3, and 0 ends
    // as 1.
    const std::int64_t countdown =
        std::max<std::int64_t>(QORDisplayPolicyResolver::splashCountdownSeconds(request.countdownSeconds, decision), 1);
    const double policyTimeout = QORDisplayPolicyResolver::showTimeoutSeconds(request.showTimeout, decision);
    // NaN is handled apart because std::max(NaN, 1.0) compares false and would return the NaN.
    // Infinity passes through.
    const double showTimeout = std::isnan(policyTimeout) ? 1.0 : std::max(policyTimeout, 1.0);

    result.status = QORSplashAdLoadStatus::invalidMaterial;
    // No candidate at all is told apart from candidates that all fail to map, which get the
    // missingRequiredField error at the end.
    if (candidates.empty()) {
        result.error = loadRequestError(kSplashLoadOperation, QORErrorCode::invalidResponseFormat, "响应结构异常",
                                        "splash response has no usable bid", context);
        return;
    }
    // The first bid that maps is built straight into the result (the main asset's click switch changes nothing
    // in the mapping).
    for (const Bid& bid : candidates) {
        // A false answer means the bid was rejected, and the next in rank is tried.
        if (QORSplashDisplayModelMapper::mapInto(result.splashData, bid, context.requestId, context.traceId, countdown,
                                                 showTimeout, response.strategyDecision)) {
            result.status = QORSplashAdLoadStatus::success;
            return;
        }
    }
    result.error = loadRequestError(kSplashLoadOperation, QORErrorCode::missingRequiredField, "缺少必要字段",
                                    "splash mapper rejected material", context);
}

void QORSplashAdLoader::load(QORSplashAdLoadRequest request, Completion completion) const {
    using State = QORLoadState<QORSplashAdLoadRequest>;
    const double timeout = effectiveLoadTimeout(request.timeout);
    // None of the functions captures the loader. The state owns the request and shares the
    // context, so a pending load does not need the loader to stay alive.
    raceLoad(
        timeout, loadAdAction_, State{requestContext_, std::move(request)},
        [](State& state) {
            return timedOutLoadResult<QORSplashAdLoadResult>(
                state, loadRequestError(kSplashLoadOperation, QORErrorCode::requestTimeout, "请求超时",
                                        "splash load timeout", *state.context));
        },
        [](State& state, Result<AdResponse>&& outcome) {
            // Kept as the format has always answered: a pipeline requestTimeout is a failure here. The result is
            // built where it ends, the answer moved into it once.
            return finishedLoadResult<QORSplashAdLoadResult>(
                state, std::move(outcome),
                [&state](QORSplashAdLoadResult& result) { settleResponse(result, *state.context); });
        },
        [completion = std::move(completion)](const QORSplashAdLoadResult& result) {
            // An empty completion is allowed; the load then runs with no one told.
            if (completion) completion(result);
        });
}

}  // namespace qor
