// The typed loads of native, poster, video and full-screen video ads, which load straight through the pipeline,
// and the unified context load's result steps for native and video.
#include <utility>

#include "qor/api/QORTypedLoadResults.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor {

namespace {

// Builds the error for an answer that arrived but cannot be shown. The code selects the user text:
// missingRequiredField has its own, and any other code gets the one about the response structure.
// Both ids go into the error's context, so it can be matched to its load.
QORError materialError(QORErrorCode code, std::string operation, std::string debugDescription,
                       const std::string& requestId, const std::string& traceId) {
    std::string user = code == QORErrorCode::missingRequiredField ? "缺少必要字段" : "响应结构异常";
    return sdk_errors::make(code, std::move(operation), std::move(user), std::move(debugDescription),
                            QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request, requestId, traceId);
}

// What a typed load's outcome comes to, before it becomes the format's result.
template <class Data>
struct TypedOutcome {
    // A starting value only; typedOutcome sets the state on each of its paths.
    QORAdLoadState state = QORAdLoadState::failed;
    // Present on success and in no other state.
    std::optional<Data> data;
    // Present whenever the service answered, so also for no fill and for unusable material; absent
    // when the load itself failed.
    std::optional<AdResponse> response;
    // Set for a failed load and for unusable material. A no-fill answer is not an error and leaves
    // it empty.
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    double duration = 0;

    // The format's result: every typed result lists these fields in this order, with the host's request second.
    template <class Result, class Request>
    Result into(Request request) && {
        // The list is positional, so swapping two fields of one type, such as the two id strings,
        // would compile and mix them up. The members are moved out, which is why the method can be
        // called on an expiring outcome only.
        return Result{state,
                      std::move(request),
                      std::move(data),
                      std::move(response),
                      std::move(error),
                      std::move(requestId),
                      std::move(traceId),
                      duration};
    }
};

// The common rules of the typed loads; `pick` turns the best bid of a filled answer into the format data or the
// material error.
template <class Data, class Pick>
TypedOutcome<Data> typedOutcome(Result<AdResponse> outcome, const QORRequestContext& context, double duration,
                                std::string_view noBidText, Pick pick) {
    // Sorts the outcome in a fixed order: a failed load, then no fill, then the best bid handed to
    // pick, then an answer without a usable bid. The state is settled in exactly one of these
    // branches.
    TypedOutcome<Data> result;
    result.duration = duration;
    if (!outcome) {
        QORError& error = outcome.error();
        // A request timeout is the one error with a state of its own; the others come out as
        // failed.
        result.state = error.code == QORErrorCode::requestTimeout ? QORAdLoadState::timeout : QORAdLoadState::failed;
        // Each id is taken from the error's context when it has one and is made new otherwise, so
        // a failed result still carries both.
        result.requestId = error.context.requestId.value_or(QORTraceGenerator::makeRequestId());
        result.traceId = error.context.traceId.value_or(QORTraceGenerator::makeTraceId());
        // Moved last, because the ids above are read from this same error, which is a reference
        // into the outcome.
        result.error = std::move(error);
        return result;
    }
    result.requestId = context.requestId;
    result.traceId = context.traceId;
    AdResponse& response = *outcome;
    if (response.isNoFill()) {
        result.state = QORAdLoadState::noFill;
    } else if (const Bid* best = QORSdkInternals::bestBid(response)) {
        // pick gets the whole response besides the bid, because the strategy decision is stored
        // there.
        Result<Data> picked = pick(*best, response);
        if (picked) {
            result.state = QORAdLoadState::success;
            result.data = std::move(*picked);
        } else {
            result.state = QORAdLoadState::invalidMaterial;
            result.error = std::move(picked.error());
        }
    } else {
        // The answer claims a fill, yet no bid in it can be used, so it counts as bad material and
        // not as no fill.
        result.state = QORAdLoadState::invalidMaterial;
        result.error = materialError(QORErrorCode::invalidResponseFormat, context.operation, std::string(noBidText),
                                     context.requestId, context.traceId);
    }
    // The response is moved only now: pick reads it by reference, and the best bid was looked up
    // in it, so an earlier move would leave both with emptied data.
    result.response = std::move(response);
    return result;
}

// Shared by the load task and the result step: neither copies it. A load's completion runs once, so the result
// steps below take the request they hold.
std::shared_ptr<const QORRequestContext> typedLoadContext(std::string operation) {
    // The ids are made here, once per load, so the request that goes out and the result that comes
    // back carry the same ones. The context is const because both sides share it.
    return std::make_shared<const QORRequestContext>(QORRequestContext{.module = QORErrorModule::sdk,
                                                                       .operation = std::move(operation),
                                                                       .traceId = QORTraceGenerator::makeTraceId(),
                                                                       .requestId = QORTraceGenerator::makeRequestId(),
                                                                       .startTime = platform::Clock::current()->now()});
}

// A typed load's completion: the format's result step with the host's request and the time the load took.
template <class Request, class Step, class Completion>
QORSdk::AdLoadCompletion typedLoadCompletion(Request request, std::shared_ptr<const QORRequestContext> context,
                                             Step step, Completion completion) {
    // Taken while the completion is being built, which is before startLoad is entered, so the
    // duration includes the time startLoad itself needs. It reads the uptime, which a change of
    // the wall clock does not shift.
    const std::int64_t start = platform::Clock::current()->uptimeNanos();
    // The lambda is mutable because it moves its captured request into the result; a second call
    // would find that request already emptied. The captured pointer keeps the context alive until
    // the load ends.
    return [request = std::move(request), context = std::move(context), start, step = std::move(step),
            completion = std::move(completion)](Result<AdResponse> outcome) mutable {
        // Nanoseconds to seconds: a difference of 250,000,000 becomes 0.25.
        const double duration =
            static_cast<double>(platform::Clock::current()->uptimeNanos() - start) / 1'000'000'000.0;
        auto result = step(std::move(outcome), std::move(request), *context, duration);
        // The step runs even without a completion; its result is then dropped.
        if (completion) completion(std::move(result));
    };
}

}  // namespace

// The native step accepts whatever the best bid maps to, so invalid material arises here just when
// there is no usable bid.
QORNativeAdLoadResult QORTypedLoadResults::native(Result<AdResponse> outcome, QORNativeAdLoadRequest request,
                                                  const QORRequestContext& context, double duration) {
    return typedOutcome<QORAdDisplayModel>(std::move(outcome), context, duration, "native response has no usable bid",
                                           [](const Bid& bid, const AdResponse& response) -> Result<QORAdDisplayModel> {
                                               // The mapper returns a plain model, and the lambda's
                                               // declared return type wraps it as the success side
                                               // of a Result.
                                               return QORDisplayModelMapper::map(bid, response.strategyDecision);
                                           })
        .into<QORNativeAdLoadResult>(std::move(request));
}

// The poster step uses the same mapping as the native one but demands an image first.
QORPosterAdLoadResult QORTypedLoadResults::poster(Result<AdResponse> outcome, QORPosterAdLoadRequest request,
                                                  const QORRequestContext& context, double duration) {
    return typedOutcome<QORAdDisplayModel>(
               std::move(outcome), context, duration, "poster response has no usable image bid",
               [&context](const Bid& bid, const AdResponse& response) -> Result<QORAdDisplayModel> {
                   // Checked before mapping, because a bid can be the best one and still have no
                   // image. Such a bid gives the same error text as an answer with no usable bid.
                   if (!QORSdkInternals::hasImageURL(bid)) {
                       return std::unexpected(materialError(QORErrorCode::invalidResponseFormat, context.operation,
                                                            "poster response has no usable image bid",
                                                            context.requestId, context.traceId));
                   }
                   return QORDisplayModelMapper::map(bid, response.strategyDecision);
               })
        .into<QORPosterAdLoadResult>(std::move(request));
}

// Needs the SDK, unlike the other two steps, because the playback settings fall back to its
// configured defaults when the request brings none.
QORVideoAdLoadResult QORTypedLoadResults::video(const QORSdk& sdk, Result<AdResponse> outcome,
                                                QORVideoAdLoadRequest request, const QORRequestContext& context,
                                                double duration) {
    // The mapping reads the request, so it runs before the request moves into the result.
    auto typed = typedOutcome<QORVideoAdData>(
        std::move(outcome), context, duration, "video response has no usable bid",
        [&](const Bid& bid, const AdResponse& response) -> Result<QORVideoAdData> {
            auto data =
                QORSdkInternals::mapVideoDisplayModel(sdk, bid, request.playbackConfig, response.strategyDecision);
            // The mapping returns an optional; a filled one is moved into the Result to spare a
            // copy, and an empty one becomes the missing-field error below.
            if (data) return std::move(*data);
            return std::unexpected(materialError(QORErrorCode::missingRequiredField, context.operation,
                                                 "video mapper rejected material", context.requestId, context.traceId));
        });
    return std::move(typed).into<QORVideoAdLoadResult>(std::move(request));
}

// Starts the pipeline with the request in its general form and leaves the rest to the completion.
// What startLoad returns is discarded, so the outcome reaches the caller through the completion
// alone.
void QORSdk::loadNativeAd(const QORNativeAdLoadRequest& request, NativeLoadCompletion completion) {
    // Passed by copy to both the load and its completion. It must not be moved into either call
    // argument: their order of evaluation is not fixed, and the other could receive a null
    // pointer.
    auto context = typedLoadContext("loadNativeAd");
    (void)startLoad(request.toAdLoadRequest(), context,
                    typedLoadCompletion(request, context, &QORTypedLoadResults::native, std::move(completion)));
}

// Follows the same path as loadNativeAd; the operation name and the result step are what make it a
// poster load.
void QORSdk::loadPosterAd(const QORPosterAdLoadRequest& request, PosterLoadCompletion completion) {
    auto context = typedLoadContext("loadPosterAd");
    (void)startLoad(request.toAdLoadRequest(), context,
                    typedLoadCompletion(request, context, &QORTypedLoadResults::poster, std::move(completion)));
}

// The video step needs the SDK when the load ends, so the lambda holds a shared pointer to it and
// keeps it alive until then. shared_from_this requires that the SDK is itself owned by a shared
// pointer; otherwise it throws.
void QORSdk::loadVideoAd(const QORVideoAdLoadRequest& request, VideoLoadCompletion completion) {
    auto context = typedLoadContext("loadVideoAd");
    (void)startLoad(request.toAdLoadRequest(), context,
                    typedLoadCompletion(
                        request, context,
                        [self = shared_from_this()](Result<AdResponse> outcome, QORVideoAdLoadRequest videoRequest,
                                                    const QORRequestContext& loadContext, double duration) {
                            return QORTypedLoadResults::video(*self, std::move(outcome), std::move(videoRequest),
                                                              loadContext, duration);
                        },
                        std::move(completion)));
}

// Runs as an ordinary video load and converts the result at the end. Material errors therefore
// name "loadVideoAd" as their operation.
void QORSdk::loadFullScreenVideoAd(const QORFullScreenVideoAdLoadRequest& request,
                                   FullScreenVideoLoadCompletion completion) {
    // The host's request is captured by value, since the reference may be gone when the load ends,
    // and it goes back into the full-screen result in place of the converted video request.
    loadVideoAd(request.toVideoAdLoadRequest(),
                [request, completion = std::move(completion)](const QORVideoAdLoadResult& result) {
                    if (completion) completion(QORFullScreenVideoAdLoadResult::from(result, request));
                });
}

// ---- the unified context load's steps -------------------------------------------------------------------------

namespace {

// The parts both steps share: a failure, a no-fill answer, or the best bid to map.
std::optional<QORUnifiedLoadResult> unifiedEarlyResult(const Result<AdResponse>& outcome, QORAdType adType,
                                                       const std::string& requestId, const std::string& traceId,
                                                       const std::string& operation, std::string_view noBidText) {
    // Returns a finished result when there is nothing to map, and nullopt when a usable bid
    // exists. The outcome is const here, so the error is copied and not moved.
    QORUnifiedLoadResult result;
    result.adType = adType;
    result.requestId = requestId;
    result.traceId = traceId;
    if (!outcome) {
        // All errors give failed on this path; a timeout is recognised by its error code and not
        // by the state.
        result.state = QORAdLoadState::failed;
        result.error = outcome.error();
        // Each id on its own: the error's when it has one, else the load's.
        if (outcome.error().context.requestId) result.requestId = *outcome.error().context.requestId;
        if (outcome.error().context.traceId) result.traceId = *outcome.error().context.traceId;
        return result;
    }
    if (outcome->isNoFill()) {
        result.state = QORAdLoadState::noFill;
        return result;
    }
    // The callers rely on this check: after a nullopt return they dereference bestBid without
    // testing it again.
    if (QORSdkInternals::bestBid(*outcome) == nullptr) {
        result.state = QORAdLoadState::invalidMaterial;
        result.error =
            materialError(QORErrorCode::invalidResponseFormat, operation, std::string(noBidText), requestId, traceId);
        return result;
    }
    return std::nullopt;
}

}  // namespace

// Finishes a unified native load: an early result is delivered as it is, otherwise the best bid is
// mapped and delivered as a success. Native mapping has no failure case, so there is no error
// branch after it.
void QORSdk::completeNativeAdObjectLoad(const Result<AdResponse>& outcome, const std::string& requestId,
                                        const std::string& traceId, const UnifiedLoadCompletion& completion) {
    if (auto early = unifiedEarlyResult(outcome, QORAdType::native, requestId, traceId, "loadAdObject.native",
                                        "native response has no usable bid")) {
        if (completion) completion(*early);
        return;
    }
    // Default-built, then part by part, the model mapped into its place: a brace list or a value-initialised
    // record this large is zero-filled whole first, and each staging step would move the model once more.
    QORUnifiedLoadResult result;
    result.state = QORAdLoadState::success;
    result.adType = QORAdType::native;
    result.requestId = requestId;
    result.traceId = traceId;
    // Dereferencing the best bid is allowed because the early step has already returned for an
    // answer without one.
    result.loadedAd.emplace(std::in_place_type<QORLoadedAd::Native>,
                            QORDisplayModelMapper::map(*bestBid(*outcome), outcome->strategyDecision));
    if (completion) completion(result);
}

// The video counterpart of the step above. Its mapping can reject the material, so it has a third
// ending between the early result and success.
void QORSdk::completeVideoAdObjectLoad(const Result<AdResponse>& outcome, const std::string& requestId,
                                       const std::string& traceId,
                                       const std::optional<QORVideoPlaybackConfig>& playbackConfig,
                                       const UnifiedLoadCompletion& completion) {
    auto result = unifiedEarlyResult(outcome, QORAdType::video, requestId, traceId, "loadAdObject.video",
                                     "video response has no usable bid");
    if (!result) {
        // Starts as invalid material and is raised to success only once the mapping has delivered
        // data, so a rejected bid needs nothing but its error added.
        result = QORUnifiedLoadResult{.state = QORAdLoadState::invalidMaterial,
                                      .adType = QORAdType::video,
                                      .requestId = requestId,
                                      .traceId = traceId,
                                      .error = std::nullopt,
                                      .loadedAd = std::nullopt,
                                      .duration = 0};
        // The given settings may be absent, in which case the mapping uses the configured
        // defaults. The decision is passed on shared from the response.
        if (auto data = mapVideoDisplayModel(*bestBid(*outcome), playbackConfig, outcome->strategyDecision)) {
            result->state = QORAdLoadState::success;
            result->loadedAd = QORLoadedAd(QORLoadedAd::Video{std::move(*data)});
        } else {
            result->error = materialError(QORErrorCode::missingRequiredField, "loadAdObject.video",
                                          "video mapper rejected material", requestId, traceId);
        }
    }
    // The result is filled on both paths by now, by the early step or by the mapping, so it can be
    // dereferenced.
    if (completion) completion(*result);
}

// ---- mapping --------------------------------------------------------------------------------------------------

namespace {

// Overrides just the settings the strategy has filled in. With autoplay on and sound on in the
// config, a policy that sets muted to true and leaves autoPlay empty gives a muted start and keeps
// autoplay on. Without a decision the config stays as it is.
void applyDisplayPolicy(QORVideoPlaybackConfig& config, const QORAdLoadDecision* strategyDecision) {
    if (!strategyDecision) return;
    const QORDisplayPolicy& policy = strategyDecision->displayPolicy;
    if (policy.autoPlay) config.autoplayEnabled = *policy.autoPlay;
    if (policy.muted) config.initialMuted = *policy.muted;
    if (policy.resumeWhenVisible) config.resumeWhenVisible = *policy.resumeWhenVisible;
}

}  // namespace

QORAdDisplayModel QORSdk::mapDisplayModel(const Bid& bid,
                                          const std::optional<QORAdLoadDecision>& strategyDecision) const {
    return QORDisplayModelMapper::map(bid, strategyDecision);
}

std::vector<QORAdDisplayModel> QORSdk::mapDisplayModels(const AdResponse& response) const {
    return QORDisplayModelMapper::map(response);
}

// Settles the playback settings first and then maps the bid with them; an empty return means the
// mapper rejected the material.
std::optional<QORVideoAdData> QORSdk::mapVideoDisplayModel(
    const Bid& bid, const std::optional<QORVideoPlaybackConfig>& playbackConfig,
    const SharedOptional<QORAdLoadDecision>& strategyDecision) const {
    // The decision is read in place and handed on shared, not copied into an optional.
    QORVideoPlaybackConfig config = resolvePlaybackConfig(playbackConfig, std::nullopt);
    // Applied after resolving, so the strategy wins over the host's settings and the defaults. The
    // resolving step was given no decision, so the policy is applied once.
    applyDisplayPolicy(config, strategyDecision.get());
    return QORVideoDisplayModelMapper::map(bid, config, strategyDecision);
}

// For a model that is already mapped: the decision comes from the model itself, and the rest runs
// as in the overload for a bid.
std::optional<QORVideoAdData> QORSdk::mapVideoDisplayModel(
    const QORAdDisplayModel& displayModel, const std::optional<QORVideoPlaybackConfig>& playbackConfig) const {
    // The model's own decision is read in place, not copied into an optional.
    QORVideoPlaybackConfig config = resolvePlaybackConfig(playbackConfig, std::nullopt);
    // get gives a null pointer when the model has no decision, which applyDisplayPolicy takes as
    // nothing to override.
    applyDisplayPolicy(config, displayModel.strategyDecision.get());
    return QORVideoDisplayModelMapper::map(displayModel, config);
}

// Chooses the base settings in order: the given ones, else the configured defaults, else the
// built-in values. The strategy's policy is laid over whichever was chosen.
QORVideoPlaybackConfig QORSdk::resolvePlaybackConfig(const std::optional<QORVideoPlaybackConfig>& given,
                                                     const std::optional<QORAdLoadDecision>& strategyDecision) const {
    QORVideoPlaybackConfig config;  // all on
    if (given) {
        // Given settings replace the defaults as a whole; they are not merged field by field.
        config = *given;
    } else {
        // The configuration is shared state, so it is copied under the lock. The lock covers this
        // branch alone and is released before the policy is applied.
        std::lock_guard guard(lock_);
        // Without a stored configuration the built-in values stay in force.
        if (fields_->config) config = fields_->config->videoPlaybackDefaults;
    }
    // Passes the address of the caller's decision, so nothing is copied; an empty optional becomes
    // a null pointer.
    applyDisplayPolicy(config, strategyDecision ? &*strategyDecision : nullptr);
    return config;
}

}  // namespace qor
