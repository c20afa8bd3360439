// The unified load: by ad spot or by load context, one delegate told before the completion, and a successful
// spot load kept in the session store in between. Everything after the load runs on the thread that completes it.
#include <type_traits>
#include <utility>
#include <variant>

#include "qor/api/QORAdLoadContext.h"
#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORUnifiedDelegateBox.h"
#include "qor/api/QORUnifiedLoadSteps.h"
#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Task.h"
#include "qor/response/AdResponse.h"

namespace qor {

// Every spot form below ends here and differs only in the forced type and in whether it passes a
// delegate. The spot becomes a load context, and loadAdObject starts the matching load. When that
// ends, the delegate is told, then the closure built here runs completeAdSpotLoad, which stores
// the ad and calls the host's completion. The order delegate, store, completion follows from
// handing the store step to loadAdObject as if it were the completion.
void QORSdk::loadAdSpot(const QORAdSpot& spot, std::optional<QORAdType> forcedType,
                        std::weak_ptr<QORAdUnifiedDelegate> delegate, UnifiedLoadCompletion completion) {
    // Only the id is needed afterwards; the host's value in `model` stays with the host.
    QORAdSpot key;
    // The closure may run long after this call has returned, so it owns a spot with just the id
    // and holds no reference to `spot`.
    key.id = spot.id;
    loadAdObject(spot.makeLoadContext(forcedType), std::move(delegate),
                 [key = std::move(key), completion = std::move(completion)](const QORUnifiedLoadResult& result) {
                     completeAdSpotLoad(key, completion, result);
                 });
}

// Static, because the closure in loadAdSpot calls it without capturing the SDK.
void QORSdk::completeAdSpotLoad(const QORAdSpot& spot, const UnifiedLoadCompletion& completion,
                                const QORUnifiedLoadResult& result) {
    // Both parts are needed: a format result can carry an ad under a state other than success, and
    // such an ad must not replace the one the spot already holds. A failed or unfilled load
    // therefore leaves the store as it was.
    if (result.state == QORAdLoadState::success && result.loadedAd) {
        QORAdSpotSessionStore::shared().storeLoadedAd(spot.id, *result.loadedAd);
    }
    // Runs after the store step, so a host that calls getPreloadedAd with the spot's id in its
    // completion finds the new ad. An empty completion is allowed; the ad is stored all the same.
    if (completion) completion(result);
}

// With no forced type the spot's own type decides the load. The empty weak pointer means that no
// delegate is told.
void QORSdk::loadAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, std::nullopt, {}, std::move(completion));
}
// The delegate is held weakly from here on, so the host has to keep it alive until the load ends
// if it wants to hear the result.
void QORSdk::loadAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                    UnifiedLoadCompletion completion) {
    loadAdSpot(spot, std::nullopt, std::move(delegate), std::move(completion));
}
// The forced type wins over the spot's own for this one load: a native spot passed here is
// requested as splash. The ad is kept under the spot's id for a later getPreloadedAd.
void QORSdk::preLoadSplashAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::splash, {}, std::move(completion));
}
void QORSdk::preLoadSplashAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                             UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::splash, std::move(delegate), std::move(completion));
}
// Shares its name with the typed load that loadAdObject calls. The argument types pick the
// overload: a spot comes here, a format request goes to the typed load.
void QORSdk::loadInterstitialAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::interstitial, {}, std::move(completion));
}
void QORSdk::loadInterstitialAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::interstitial, std::move(delegate), std::move(completion));
}
void QORSdk::loadRewardVideoAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::rewardedVideo, {}, std::move(completion));
}
void QORSdk::loadRewardVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                               UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::rewardedVideo, std::move(delegate), std::move(completion));
}
void QORSdk::loadBannerAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::banner, {}, std::move(completion));
}
void QORSdk::loadBannerAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                          UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::banner, std::move(delegate), std::move(completion));
}
// Native express has no type of its own here; it is loaded as QORAdType::native, so a banner spot
// passed in gives a native ad.
void QORSdk::preLoadNativeExpressAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::native, {}, std::move(completion));
}
void QORSdk::preLoadNativeExpressAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                    UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::native, std::move(delegate), std::move(completion));
}
void QORSdk::loadFullScreenVideoAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::fullScreenVideo, {}, std::move(completion));
}
void QORSdk::loadFullScreenVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                   UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::fullScreenVideo, std::move(delegate), std::move(completion));
}
void QORSdk::loadPosterAd(const QORAdSpot& spot, UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::poster, {}, std::move(completion));
}
void QORSdk::loadPosterAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                          UnifiedLoadCompletion completion) {
    loadAdSpot(spot, QORAdType::poster, std::move(delegate), std::move(completion));
}

// Same path as the form with a delegate; the delivery step simply finds nobody to tell.
void QORSdk::loadAdObject(const QORAdLoadContext& context, UnifiedLoadCompletion completion) {
    loadAdObject(context, std::weak_ptr<QORAdUnifiedDelegate>(), std::move(completion));
}

// Picks the load from the context's variant and turns each format's own result into a
// QORUnifiedLoadResult. `context` may be a temporary, as it is when loadAdSpot calls, so the
// callbacks copy what they need from it and capture no reference to `loadCase`.
void QORSdk::loadAdObject(const QORAdLoadContext& context, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                          UnifiedLoadCompletion completion) {
    // The delegate hears the result first, then the completion runs; a delegate gone by then hears nothing.
    auto finish = [box = QORUnifiedDelegateBox(std::move(delegate)),
                   completion = std::move(completion)](const QORUnifiedLoadResult& result) {
        box.deliver(result);
        // For a spot load this is the closure from loadAdSpot, so the store is written here, after
        // the delegate has returned.
        if (completion) completion(result);
    };
    // The pipeline-backed cases carry one pair of ids through the pipeline's traces, reports and result.
    auto pipelineContext = [](const char* operation) {
        // Makes new ids on each call, so a branch calls it once and uses that one context for both
        // the pipeline and the result.
        return QORRequestContext{.module = QORErrorModule::sdk,
                                 .operation = operation,
                                 .traceId = QORTraceGenerator::makeTraceId(),
                                 .requestId = QORTraceGenerator::makeRequestId(),
                                 .startTime = platform::Clock::current()->now()};
    };
    // The closure is compiled once per alternative, and `if constexpr` keeps just the branch whose
    // request type fits. `finish` is copied into the callback because this frame may be gone when
    // the load ends.
    std::visit(
        [&](const auto& loadCase) {
            using Case = std::decay_t<decltype(loadCase)>;
            if constexpr (std::is_same_v<Case, QORAdLoadContext::Splash>) {
                loadSplashAd(loadCase.request, [finish](const QORSplashAdLoadResult& result) {
                    finish(completeSplashUnifiedLoad(result));
                });
            } else if constexpr (std::is_same_v<Case, QORAdLoadContext::Interstitial>) {
                loadInterstitialAd(loadCase.request, [finish](const QORInterstitialAdLoadResult& result) {
                    finish(completeInterstitialUnifiedLoad(result));
                });
            } else if constexpr (std::is_same_v<Case, QORAdLoadContext::RewardedVideo>) {
                loadRewardedVideoAd(loadCase.request, [finish](const QORRewardedVideoLoadResult& result) {
                    finish(completeRewardedVideoUnifiedLoad(result));
                });
            } else if constexpr (std::is_same_v<Case, QORAdLoadContext::Banner>) {
                loadBannerAd(loadCase.request, [finish](const QORBannerAdLoadResult& result) {
                    finish(completeBannerUnifiedLoad(result));
                });
            } else if constexpr (std::is_same_v<Case, QORAdLoadContext::Native>) {
                // The ids are copied into the callback as well as passed on, so the unified result
                // names the same pair as the pipeline's traces. Holding `self` keeps the SDK alive
                // until the callback is released; shared_from_this needs the SDK to be owned by a
                // shared_ptr.
                QORRequestContext ids = pipelineContext("loadAdObject.native");
                (void)loadAd(loadCase.request, ids,
                             [self = shared_from_this(), requestId = ids.requestId, traceId = ids.traceId,
                              finish](Result<AdResponse> outcome) {
                                 self->completeNativeAdObjectLoad(outcome, requestId, traceId, finish);
                             });
            } else if constexpr (std::is_same_v<Case, QORAdLoadContext::Video>) {
                // As for native, with the playback configuration copied along, since
                // completeVideoAdObjectLoad needs it once the response is there.
                QORRequestContext ids = pipelineContext("loadAdObject.video");
                (void)loadAd(loadCase.request, ids,
                             [self = shared_from_this(), requestId = ids.requestId, traceId = ids.traceId,
                              playbackConfig = loadCase.playbackConfig, finish](Result<AdResponse> outcome) {
                                 self->completeVideoAdObjectLoad(outcome, requestId, traceId, playbackConfig, finish);
                             });
            } else if constexpr (std::is_same_v<Case, QORAdLoadContext::FullScreenVideo>) {
                // A video load of ad type 7 whose result carries the full-screen request.
                loadFullScreenVideoAd(loadCase.request, [finish](const QORFullScreenVideoAdLoadResult& result) {
                    finish(completeFullScreenVideoUnifiedLoad(result));
                });
            } else {
                // Turns a new alternative without a branch into a compile error, where it would
                // otherwise fall through to the poster load.
                static_assert(std::is_same_v<Case, QORAdLoadContext::Poster>);
                loadPosterAd(loadCase.request, [finish](const QORPosterAdLoadResult& result) {
                    finish(completePosterUnifiedLoad(result));
                });
            }
        },
        context.value());
}

// ---- the preloaded-ad store and spot sessions -------------------------------------------------------------------

void QORSdk::storePreloadedAd(const std::string& key, const std::optional<QORLoadedAd>& ad) {
    // An empty optional is ignored and does not clear the key; removePreloadedAdStatic does that.
    // With a spot's id as key this replaces the ad its last successful load left.
    if (ad) QORAdSpotSessionStore::shared().storeLoadedAd(key, *ad);
}

// Reads the same shared store as the static form, so ads are not kept per SDK instance.
std::optional<QORLoadedAd> QORSdk::getPreloadedAd(const std::string& key) const {
    return QORAdSpotSessionStore::shared().loadedAd(key);
}

std::optional<QORLoadedAd> QORSdk::getPreloadedAdStatic(const std::string& key) {
    return QORAdSpotSessionStore::shared().loadedAd(key);
}

std::optional<QORLoadedAd> QORSdk::removePreloadedAdStatic(const std::string& key) {
    return QORAdSpotSessionStore::shared().removeLoadedAd(key);
}

// Works by id alone, so another QORAdSpot value with the same id ends the same session.
void QORSdk::destroy(const QORAdSpot& spot) { QORAdSpotSessionStore::shared().destroySpot(spot.id); }

// A null handle is accepted and does nothing.
void QORSdk::destroy(const std::shared_ptr<QORAdPresentationHandle>& handle) {
    if (handle) handle->destroy();
}

}  // namespace qor
