// Public: the SDK object, the one object a host talks to.
#pragma once

// Where QORSdk's members are defined:
//   qor/core/QORSdk.cpp              the object itself: shared instance, start-up, shutdown, consent, switches, state
//   qor/core/QORSdkLoad.cpp          the load pipeline: preflight, duplicate guard, registration, the load task
//   qor/core/QORSdkReport.cpp        the report core and the public report calls around it
//   qor/core/QORSdkStrategy.cpp      strategy fetches and the strategy preload table
//   qor/core/QORSdkVideoShow.cpp     the video show paths
//   qor/formats/<format>/QORSdk*.cpp each format's load (banner, interstitial, rewarded, splash) and show paths
//                                    (banner attach, interstitial, native, poster, rewarded, splash)
//   qor/api/QORSdkTypedLoad.cpp      the typed loads (native, poster, video, full-screen video)
//   qor/api/QORSdkUnifiedLoad.cpp    the unified load by ad spot or load context
//   qor/api/QORSdkUnifiedShow.cpp    the unified show and the typed show calls under their other names
//   qor/api/QORAdNative.cpp          the Android-named members (createAdNative, setSDKConfig)

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/base/QORConfigurationProvider.h"
#include "qor/base/QORExposureConfig.h"
#include "qor/base/QORLogLevel.h"
#include "qor/base/QORTrackingEvent.h"
#include "qor/core/QORPrivacyGate.h"
#include "qor/diagnostics/QORLogMetadata.h"
#include "qor/diagnostics/Result.h"
#include "qor/display/QORAdReporter.h"
#include "qor/display/QORSplashReporter.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/platform/Owned.h"
#include "qor/platform/device/Bundle.h"
#include "qor/platform/ui/Rect.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

namespace platform {
class Decimal;
class DispatchQueue;
template <class T>
class Task;
class TaskFinish;
}  // namespace platform
namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

struct AdLoadRequest;
struct AdResponse;
struct Bid;
struct MacroContext;
struct QORAdDisplayModel;
struct QORAdLoadDecision;
struct ReportContext;
struct QORBannerAdLoadRequest;
struct QORBannerAdLoadResult;
struct QORInterstitialAdLoadRequest;
struct QORInterstitialAdLoadResult;
struct QORInterstitialDisplayModel;
struct QORBannerDisplayModel;
struct QORBannerRefreshPolicy;
class QORBannerAdDelegate;
class QORBannerAdView;
struct QORExposureConfig;
struct QORFullScreenVideoAdLoadRequest;
struct QORFullScreenVideoAdLoadResult;
struct QORNativeAdLoadRequest;
struct QORNativeAdLoadResult;
struct QORPosterAdLoadRequest;
struct QORPosterAdLoadResult;
class QORPosterAdDelegate;
class QORPosterAdView;
struct QORRewardedVideoLoadRequest;
struct QORRewardedVideoLoadResult;
struct QORSplashAdLoadRequest;
struct QORSplashAdLoadResult;
struct QORSplashDisplayModel;
struct QORUnifiedLoadResult;
struct QORVideoAdData;
struct QORVideoAdLoadRequest;
struct QORVideoAdLoadResult;
struct QORVideoPlaybackConfig;
struct QORConfiguration;
struct QORRequestContext;
struct ReportBatchResult;
struct StrategyRequest;
struct StrategyResponse;
struct QORSDKV2DiagnosticResult;
class QORFullScreenVideoContainerViewController;
class QORRewardedVideoAdDelegate;
class QORRewardedVideoAdView;
class QORRewardedVideoContainerViewController;
struct QORRewardedVideoDisplayModel;
class QORInterstitialAdDelegate;
class QORInterstitialAdView;
class QORInterstitialContainerViewController;
class QORVideoAdView;
class QORVideoAdViewDelegate;
class QORSplashAdDelegate;
class QORSplashAdView;
class QORSplashContainerViewController;
class QORNativeAdView;
class QORNativeAdViewDelegate;
class QORAdSpot;
class QORAdLoadContext;
class QORAdUnifiedDelegate;
class QORAdPresentationContext;
class QORAdPresentationHandle;
class QORAdNative;
class QORLoadedAd;
class QORAdObjectCardView;
class QORImageOnlyAdView;
class AdRequestService;
class CryptoService;
class InitPreflightService;
class QORAdLoadTaskHolder;
class QORAdReportContext;
class QORSDKV2EventClient;
class QORStrategyManager;
class QorInitializerRequestCallback;
class ReportService;
class StrategyService;

// The one object a host talks to: it holds the configuration, the services built from it, the consent gate and
// the running loads, and runs every load through one pipeline (preflight, duplicate guard, local decision, ad
// request, outcome). QORSdk::shared() is the host's; every operation may be called from any thread.
//
// One mutex guards the object's fields; it is held only to copy or change them, never while a service, a
// completion or the logger is called. Loads belong to the generation in which they started: start-up, shutdown,
// a consent that forbids ads and deleteUserData() advance it and cancel every registered load, which then
// completes once with a requestCancelled error.
class QORSdk final : public QORSplashReporter,
                     public QORActionTrackingReporter,
                     public std::enable_shared_from_this<QORSdk> {
public:
    using InitCompletion = std::function<void(Result<void>)>;
    using AdLoadCompletion = std::function<void(Result<AdResponse>)>;
    using StrategyCompletion = std::function<void(Result<StrategyResponse>)>;
    using DiagnosticsCompletion = std::function<void(Result<QORSDKV2DiagnosticResult>)>;
    using ReportCompletion = std::function<void(const ReportBatchResult&)>;
    using NativeLoadCompletion = std::function<void(const QORNativeAdLoadResult&)>;
    using PosterLoadCompletion = std::function<void(const QORPosterAdLoadResult&)>;
    using VideoLoadCompletion = std::function<void(const QORVideoAdLoadResult&)>;
    using FullScreenVideoLoadCompletion = std::function<void(const QORFullScreenVideoAdLoadResult&)>;
    using UnifiedLoadCompletion = std::function<void(const QORUnifiedLoadResult&)>;
    using BannerLoadCompletion = std::function<void(const QORBannerAdLoadResult&)>;
    using RewardedVideoLoadCompletion = std::function<void(const QORRewardedVideoLoadResult&)>;
    using InterstitialLoadCompletion = std::function<void(const QORInterstitialAdLoadResult&)>;
    using SplashLoadCompletion = std::function<void(const QORSplashAdLoadResult&)>;

    // The host's SDK object, created on first use and kept for the life of the process.
    static QORSdk& shared();
    // A separate SDK object with its own state; the process-wide diagnostics and protocol runtime stay shared.
    static std::shared_ptr<QORSdk> make();

    ~QORSdk() override;
    QORSdk(const QORSdk&) = delete;
    QORSdk& operator=(const QORSdk&) = delete;

    // ---- start-up, shutdown and status --------------------------------------------------------------------------

    // Replaces the whole state: every registered load is cancelled, the old event client's unsent events are
    // dropped, the configuration is checked, and on success one fresh set of services is built (with the
    // second-generation bootstrap started in the background when that protocol is on).
    void initialize(const QORConfiguration& configuration);
    // As above, then the outcome once: the check's error at once; with a bootstrap, the bootstrap's result from
    // its task; otherwise success at once.
    void initialize(const QORConfiguration& configuration, InitCompletion completion);
    // As above, told to an Android-style callback (success with the product identifier, or fail with 4001, 4002,
    // 4003 or 5002, then done). Nothing is told without a callback.
    void initialize(const QORConfiguration& configuration,
                    const std::shared_ptr<QorInitializerRequestCallback>& initializerCallback);
    // The static forms: the same on the shared object; without a completion, the plain start-up.
    static void initializeOnShared(const QORConfiguration& configuration, InitCompletion completion = {});

    // Drops the configuration and every service, cancels the loads and the bootstrap, drops unsent protocol
    // events and resets consent, traces, the recorder, frequency history and metrics. Queued tracking is not
    // flushed; cache files stay.
    void shutdown();
    static void shutdownOnShared();

    // The shared object's configuration; setting one starts it up, setting none shuts it down.
    static std::optional<QORConfiguration> qorConfig();
    static void setQorConfig(const std::optional<QORConfiguration>& configuration);

    // 0 not initialized, 1 initialized (a configuration is held, with or without services), 2 the last start-up
    // failed.
    std::int64_t getInitializationStatus() const;
    std::string getSDKVersion() const;
    platform::Bundle getApplication() const;

    // ---- consent, diagnostics and switches ----------------------------------------------------------------------

    // A consent that allows ads restarts the SDK with it (no error, whatever the restart's outcome); one that
    // does not suspends it: services dropped and loads cancelled, the configuration kept (status stays 1), and
    // the consent error returned. Without a configuration: the not-initialized error, the gate still updated
    // only by withdrawConsent().
    std::optional<QORError> updateConsent(const QORConsentConfig& consent);
    std::optional<QORError> setPersonalizedAdsAllowed(bool allowed);
    std::optional<QORError> setMinorMode(QORConsentConfig::MinorMode mode, bool guardianConsent);
    std::optional<QORError> withdrawConsent();
    // Suspends a configured SDK as a forbidding consent would, keeping the consent; does nothing otherwise.
    void deleteUserData();
    QORConsentConfig::State consentState() const;
    // The second-generation diagnostics exchange, once that protocol holds an unexpired configuration snapshot;
    // otherwise the "not ready" error at once, on the calling thread.
    void requestDiagnostics(const std::string& targetTraceId, const std::vector<std::string>& recentErrorCodes,
                            DiagnosticsCompletion completion);
    // The configured splash-plus auto-close in milliseconds, clamped to 3000...30000; -1 when unset or without a
    // configuration.
    std::int64_t getSplashPlusAutoClose() const;

    // Edit the stored configuration; nothing happens before start-up. Effective from the next load.
    void setSDKEnabled(bool enabled);
    void setPlacementEnabled(const std::string& placementId, bool enabled);
    void setDebugLogging(bool enabled, std::optional<QORLogLevel> level = std::nullopt);
    std::string dumpDebugState(std::int64_t limit) const;

    // ---- the raw load -------------------------------------------------------------------------------------------

    // The raw entry, through the pipeline every load runs (preflight, duplicate guard, local decision, ad
    // request): a refusal completes at once on the calling thread, otherwise the completion runs once on a worker
    // thread; a load abandoned by start-up, shutdown, a forbidding consent or deleteUserData() completes with
    // requestCancelled.
    void loadAd(const AdLoadRequest& request, AdLoadCompletion completion);
    // Builds the request (a new impression id; the tag id, unless blank, else the placement; the size truncated
    // toward zero, 0 when not representable) and loads it.
    void loadAd(const std::string& mediaSiteId, const std::string& tagId, std::int64_t adType, double width,
                double height, std::int64_t imageCount, std::optional<std::int64_t> bidfloor, std::int64_t dplink,
                AdLoadCompletion completion);

    // ---- typed loads of the formats with a loader of their own --------------------------------------------------

    // Before start-up: sdkNotInitialized at once, on the calling thread (the stored start-up error, else
    // "sdk not initialized"). Otherwise a banner loader races the pipeline against the request's timeout, with
    // the request's refresh policy, else the configuration's default; the completion runs once, on the thread
    // that settles the load. Defined with the banner format.
    void loadBannerAd(const QORBannerAdLoadRequest& request, BannerLoadCompletion completion);
    // As the banner load, with a rewarded loader: the configuration's rewarded defaults (skip after 15 s,
    // skippable, reward on completion, no cap without a configuration) and its second-generation switch.
    void loadRewardedVideoAd(const QORRewardedVideoLoadRequest& request, RewardedVideoLoadCompletion completion);
    // The same for an interstitial (ad type 5): the loader applies the placement's show timeout and playback
    // settings. Defined with the interstitial format.
    void loadInterstitialAd(const QORInterstitialAdLoadRequest& request, InterstitialLoadCompletion completion);
    // Before start-up: sdkNotInitialized at once, on the calling thread, with the host's request. Otherwise a
    // splash loader races the pipeline against the request's timeout with a copy of the request whose main-asset
    // flag is off and whose show timeout is the configuration's splash-plus auto-close when that is on. Defined
    // with the splash format.
    void loadSplashAd(const QORSplashAdLoadRequest& request, SplashLoadCompletion completion);
    // Builds, binds and places a banner view in `container` (from any thread: the caller waits for the main
    // thread); a given refresh policy replaces the model's, also for later refreshes. Defined with the banner format.
    std::shared_ptr<QORBannerAdView> attachBannerAd(const QORBannerDisplayModel& model,
                                                    const std::shared_ptr<platform::ui::View>& container,
                                                    std::weak_ptr<QORBannerAdDelegate> delegate,
                                                    const QORExposureConfig& exposureConfig,
                                                    const std::optional<QORBannerRefreshPolicy>& refreshPolicy);
    // From any thread, without waiting: the view, if it still lives then, is detached or destroyed on main.
    void detachBannerAd(const std::shared_ptr<QORBannerAdView>& view);
    void destroyBannerAd(const std::shared_ptr<QORBannerAdView>& view);
    // Shows a loaded splash ad, from any thread (the body runs on the main thread while the caller waits). In a
    // view controller: a full-screen container, presented when the host presents nothing, else added as a child
    // filling the host's view; it goes away at the finish. In a view: a splash view pinned to its edges, removed
    // at the finish. The delegate hears `splashAdDidFinish` once, last, before the removal. Defined with the
    // splash format.
    std::shared_ptr<QORSplashContainerViewController> showSplashAd(const QORSplashDisplayModel& model,
                                                                   platform::ui::ViewController& host,
                                                                   std::weak_ptr<QORSplashAdDelegate> delegate,
                                                                   const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORSplashAdView> showSplashAd(const QORSplashDisplayModel& model, platform::ui::View& host,
                                                  std::weak_ptr<QORSplashAdDelegate> delegate,
                                                  const QORExposureConfig& exposureConfig);

    // ---- typed loads of the formats without a loader of their own -----------------------------------------------

    // Each makes its request context and loads through the pipeline, then turns the outcome into the format's
    // result: a pipeline failure is failed (timeout for requestTimeout), with the error's ids or fresh ones; a
    // no-fill answer noFill; otherwise only the best bid (sortedBids) is considered: native maps it, poster needs
    // an image on it, video needs a playable video in it (playback settings: the request's, else the
    // configuration's defaults, else all on; then the placement's display policy). The completion runs where the
    // pipeline completes: on the calling thread for a refusal, else on the load's task.
    void loadNativeAd(const QORNativeAdLoadRequest& request, NativeLoadCompletion completion);
    void loadPosterAd(const QORPosterAdLoadRequest& request, PosterLoadCompletion completion);
    void loadVideoAd(const QORVideoAdLoadRequest& request, VideoLoadCompletion completion);
    // A video load of ad type 7 whose result carries the host's full-screen request.
    void loadFullScreenVideoAd(const QORFullScreenVideoAdLoadRequest& request,
                               FullScreenVideoLoadCompletion completion);

    // ---- video show paths ---------------------------------------------------------------------------------------

    // Each runs on the main thread (a caller elsewhere waits) and never fails: a binding problem is the view's to
    // report. The event bridge reports through this object; clicks go through an action handler over the system
    // opener. The returned view or container owns its glue; this object keeps nothing.
    std::shared_ptr<QORVideoAdView> showVideoAd(const QORVideoAdData& ad, platform::ui::View& container,
                                                std::weak_ptr<QORVideoAdViewDelegate> delegate,
                                                const QORExposureConfig& exposureConfig);
    // Presented full screen, cross dissolve, without animation; the container builds its view with
    // makeVideoAdView while this object lives.
    std::shared_ptr<QORFullScreenVideoContainerViewController> showFullScreenVideoAd(
        const QORVideoAdData& ad, platform::ui::ViewController& presenter,
        std::weak_ptr<QORVideoAdViewDelegate> delegate, const QORExposureConfig& exposureConfig);

    // Puts a loaded rewarded video on screen: refused (none) while the same bid is still presenting; otherwise a
    // bound view in a new container, presented full screen without animation, or embedded as a child filling
    // the view controller's view when it already presents something. A binding that cannot run (no web video
    // URL, measurement refused) is not shown: the guards are released and none is returned. The container's end
    // tells the host (rewardedVideoDidFinish) and releases the guards. Defined with the rewarded format.
    std::shared_ptr<QORRewardedVideoContainerViewController> showRewardedVideoAd(
        const QORRewardedVideoDisplayModel& model, platform::ui::ViewController& viewController,
        std::weak_ptr<QORRewardedVideoAdDelegate> delegate, const QORExposureConfig& exposureConfig);
    // A rewarded video needs a view controller: always none, after didFailPlayback to the delegate.
    std::shared_ptr<QORRewardedVideoAdView> showRewardedVideoAd(const QORRewardedVideoDisplayModel& model,
                                                                platform::ui::View& view,
                                                                std::weak_ptr<QORRewardedVideoAdDelegate> delegate,
                                                                const QORExposureConfig& exposureConfig);
    // ---- native show path ---------------------------------------------------------------------------------------

    // Puts an SDK-rendered native ad into `container` (from any thread: the caller waits for the main thread): a
    // new view pinned to the container's top and sides, its bottom at most the container's (the view sets its
    // own height), bound with an event bridge reporting through this object, its host page visible and its
    // exposure started when the settings auto-start. Never fails: the view reports a binding problem itself.
    // Defined with the native format.
    std::shared_ptr<QORNativeAdView> showNativeAd(const QORAdDisplayModel& model, platform::ui::View& container,
                                                  std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                  const QORExposureConfig& exposureConfig);
    // ---- interstitial show paths --------------------------------------------------------------------------------

    // Each runs on the main thread (a caller elsewhere waits) and refuses (none) a bid already on screen, or an ad
    // whose binding is not live. Over a view controller the ad view sits in its own container, presented, or
    // embedded when the host already presents something; in a view it is pinned to the view's edges. The ad ends
    // once: the delegate hears the finish and the bid may be shown again. Defined with the interstitial format.
    std::shared_ptr<QORInterstitialContainerViewController> showInterstitialAd(
        const QORInterstitialDisplayModel& model, platform::ui::ViewController& host,
        std::weak_ptr<QORInterstitialAdDelegate> delegate, const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORInterstitialAdView> showInterstitialAd(const QORInterstitialDisplayModel& model,
                                                              platform::ui::View& host,
                                                              std::weak_ptr<QORInterstitialAdDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig);

    // ---- poster show path ---------------------------------------------------------------------------------------

    // Shows a loaded poster filling `container` (from any thread: the caller waits for the main thread). A model
    // without a main image is refused: none, after posterAd(didFailAction) when there is a delegate. Otherwise a
    // new poster view pinned to the container's edges, bound to a bridge that reports through this object and
    // tells the delegate; the view keeps everything the binding needs. Defined with the native format.
    std::shared_ptr<QORPosterAdView> showPosterAd(const QORAdDisplayModel& model, platform::ui::View& container,
                                                  std::weak_ptr<QORPosterAdDelegate> delegate,
                                                  const QORExposureConfig& exposureConfig);

    // ---- unified load by ad spot or load context (defined in qor/api) -------------------------------------------

    // Each loads the spot's load context (makeLoadContext with the method's format; the spot's own for loadAd),
    // tells the delegate (held weakly) the result, stores a success's ad under the spot's id, then completes
    // with the result, all on the thread that completes the load. Exactly one result per load.
    void loadAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void loadAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, UnifiedLoadCompletion completion);
    void preLoadSplashAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void preLoadSplashAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                         UnifiedLoadCompletion completion);
    void loadInterstitialAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void loadInterstitialAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                            UnifiedLoadCompletion completion);
    void loadRewardVideoAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void loadRewardVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                           UnifiedLoadCompletion completion);
    void loadBannerAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void loadBannerAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                      UnifiedLoadCompletion completion);
    void preLoadNativeExpressAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void preLoadNativeExpressAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                UnifiedLoadCompletion completion);
    void loadFullScreenVideoAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void loadFullScreenVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                               UnifiedLoadCompletion completion);
    void loadPosterAd(const QORAdSpot& spot, UnifiedLoadCompletion completion);
    void loadPosterAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                      UnifiedLoadCompletion completion);

    // Loads one load context; with a delegate, it hears the result before the completion runs.
    void loadAdObject(const QORAdLoadContext& context, UnifiedLoadCompletion completion);
    void loadAdObject(const QORAdLoadContext& context, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                      UnifiedLoadCompletion completion);

    // ---- preloaded-ad store and spot sessions (defined in qor/api) ----------------------------------------------

    // An absent ad changes nothing; a key blank after trimming stores nothing.
    static void storePreloadedAd(const std::string& key, const std::optional<QORLoadedAd>& ad);
    std::optional<QORLoadedAd> getPreloadedAd(const std::string& key) const;
    static std::optional<QORLoadedAd> getPreloadedAdStatic(const std::string& key);
    static std::optional<QORLoadedAd> removePreloadedAdStatic(const std::string& key);
    // Spot teardown: the spot's stored ad and registered presentation go; the presentation is destroyed.
    void destroy(const QORAdSpot& spot);
    // Destroys the presentation; the store is not touched.
    void destroy(const std::shared_ptr<QORAdPresentationHandle>& handle);

    // ---- unified show (defined in qor/api) ----------------------------------------------------------------------

    // Presents the spot's stored ad (which stays stored) as presentAdObject does and registers the handle under
    // the spot's id, replacing an earlier one; none, after a warning, when the spot holds no ad.
    std::shared_ptr<QORAdPresentationHandle> showAd(const QORAdSpot& spot, const QORAdPresentationContext& context,
                                                    std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                    const QORExposureConfig& exposureConfig);
    // Puts a loaded ad on screen through its format's show, on the main thread (a caller elsewhere waits). A
    // context the format cannot use is refused (adDidFail, none). Registers nothing.
    std::shared_ptr<QORAdPresentationHandle> presentAdObject(const QORLoadedAd& ad,
                                                             const QORAdPresentationContext& context,
                                                             std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                             const QORExposureConfig& exposureConfig);

    // ---- show by spot under a format's name (defined in qor/api) ------------------------------------------------

    // Each forwards to showAd with the container as context, unchanged: the name does not check the format of
    // the spot or of its stored ad (a banner spot shown through showInterstitialAd is refused by the banner case).
    std::shared_ptr<QORAdPresentationHandle> showSplashAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::ViewController> controller,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showSplashAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::View> view,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showInterstitialAd(
        const QORAdSpot& spot, std::shared_ptr<platform::ui::ViewController> controller,
        std::weak_ptr<QORAdUnifiedDelegate> delegate, const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showRewardVideoAd(const QORAdSpot& spot,
                                                               std::shared_ptr<platform::ui::ViewController> controller,
                                                               std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                               const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showFullVideoAd(const QORAdSpot& spot,
                                                             std::shared_ptr<platform::ui::ViewController> controller,
                                                             std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                             const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showBannerAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::View> view,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showNativeExpressAd(const QORAdSpot& spot,
                                                                 std::shared_ptr<platform::ui::View> view,
                                                                 std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                 const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showPosterAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::View> view,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);

    // ---- banner, object card and image-only shows ---------------------------------------------------------------

    // attachBannerAd without a refresh policy.
    std::shared_ptr<QORBannerAdView> showBannerAd(const QORBannerDisplayModel& model,
                                                  const std::shared_ptr<platform::ui::View>& container,
                                                  std::weak_ptr<QORBannerAdDelegate> delegate,
                                                  const QORExposureConfig& exposureConfig);

    // A native or video display model as an object card filling `container` (pinned to its four edges), bound
    // with an event bridge of `adType` that reports through this object. The bridge's request context is the
    // model's strategy decision's, else a new one whose trace id is the model's bid id and whose request id its
    // impression id; clicks go through an action handler with a context of their own. Always a card.
    std::shared_ptr<QORAdObjectCardView> showAdObjectCard(const QORAdDisplayModel& model, platform::ui::View& container,
                                                          QORAdType adType,
                                                          std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                          const QORVideoPlaybackConfig& playbackConfig,
                                                          const QORExposureConfig& exposureConfig);
    // A display model as an image-only ad filling `container`, from any thread (the caller waits for the main
    // thread). The bridge's request context is always a new one ("showImageOnlyAd"), never the model's, with no
    // ad type override. Always a view; the SDK keeps nothing and makes no handle.
    std::shared_ptr<QORImageOnlyAdView> showImageOnlyAd(const QORAdDisplayModel& model, platform::ui::View& container,
                                                        std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                        const QORExposureConfig& exposureConfig);

    // ---- strategy preload ---------------------------------------------------------------------------------------

    // Fetches and, on success, keeps the answer in the preload table for 1800 s under the id exactly as given.
    void preloadStrategy(const std::string& mediaSiteId, StrategyCompletion completion = {});
    void preloadStrategy(IgnoredContext context, const std::string& mediaSiteId, StrategyCompletion completion = {});
    // Starts one preload per id without waiting for any.
    void preloadCommonStrategies(const std::vector<std::string>& mediaSiteIds);
    void preloadCommonStrategies(IgnoredContext context, const std::vector<std::string>& mediaSiteIds);
    // A preload of the id no older than 1800 s; an older entry is removed.
    bool isStrategyPreloaded(const std::string& mediaSiteId);

    // ---- reports ------------------------------------------------------------------------------------------------

    // Each form hands one event on a bid to the report core: traced, the bid checked, refused at once before
    // start-up (status empty), otherwise sent from a task of its own (to the second-generation event client
    // first, then to the report service), whose completion runs on a worker thread. Without a context the ad
    // type is the form's default (native; video for video events, rewardedVideo for rewards, splash for skips)
    // and the ids come from the bid.
    void reportExposure(const Bid& bid) override;
    void reportExposure(const Bid& bid, ReportCompletion completion);
    void reportClick(const Bid& bid, std::optional<platform::ui::Point> point) override;
    void reportClick(const Bid& bid, std::optional<platform::ui::Point> point, ReportCompletion completion);
    void reportClose(const Bid& bid) override;
    void reportClose(const Bid& bid, ReportCompletion completion);
    void reportVideoEvent(const Bid& bid, QORVideoEvent event) override;
    void reportVideoEvent(const Bid& bid, QORVideoEvent event, ReportCompletion completion);
    void reportRewardEarned(const Bid& bid);
    void reportRewardEarned(const Bid& bid, ReportCompletion completion);
    void reportSplashSkip(const Bid& bid) override;
    void reportSplashSkip(const Bid& bid, ReportCompletion completion);
    void reportDeeplinkResult(const Bid& bid, bool success) override;
    void reportDeeplinkResult(const Bid& bid, bool success, ReportCompletion completion);
    void reportWin(const Bid& bid, const std::optional<platform::Decimal>& auctionPrice);
    void reportWin(const Bid& bid, const std::optional<platform::Decimal>& auctionPrice, ReportCompletion completion);
    void reportLoss(const Bid& bid, const std::optional<std::string>& reason);
    void reportLoss(const Bid& bid, const std::optional<std::string>& reason, ReportCompletion completion);

    // ---- what start-up stored -----------------------------------------------------------------------------------

    std::optional<QORConfiguration> configuration() const;
    std::optional<QORError> initializationError() const;

    // ---- other names of the calls above -------------------------------------------------------------------------
    // Synonyms that hosts of the other platforms know; each does exactly what the call it names does.

    // initializeOnShared, getInitializationStatus() of the shared object, and this object.
    static void initSDK(const QORConfiguration& configuration, InitCompletion completion = {}) {
        initializeOnShared(configuration, std::move(completion));
    }
    static std::int64_t status() { return shared().getInitializationStatus(); }
    QORSdk& getCore() { return *this; }
    // loadRewardedVideoAd, loadSplashAd and loadNativeAd.
    void loadRewardVideoAd(const QORRewardedVideoLoadRequest& request, RewardedVideoLoadCompletion completion) {
        loadRewardedVideoAd(request, std::move(completion));
    }
    void preLoadSplashAd(const QORSplashAdLoadRequest& request, SplashLoadCompletion completion) {
        loadSplashAd(request, std::move(completion));
    }
    void preLoadNativeExpressAd(const QORNativeAdLoadRequest& request, NativeLoadCompletion completion) {
        loadNativeAd(request, std::move(completion));
    }
    // destroy(handle).
    void destroyAd(const std::shared_ptr<QORAdPresentationHandle>& handle) { destroy(handle); }
    // showNativeAd, showRewardedVideoAd (both forms) and showFullScreenVideoAd, on the main thread (a caller
    // elsewhere waits).
    std::shared_ptr<QORNativeAdView> showNativeExpressAd(const QORAdDisplayModel& model, platform::ui::View& container,
                                                         std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                         const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORRewardedVideoContainerViewController> showRewardVideoAd(
        const QORRewardedVideoDisplayModel& model, platform::ui::ViewController& viewController,
        std::weak_ptr<QORRewardedVideoAdDelegate> delegate, const QORExposureConfig& exposureConfig);
    // Always none, after didFailPlayback to the delegate: a rewarded video needs a view controller.
    std::shared_ptr<QORRewardedVideoAdView> showRewardVideoAd(const QORRewardedVideoDisplayModel& model,
                                                              platform::ui::View& view,
                                                              std::weak_ptr<QORRewardedVideoAdDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORFullScreenVideoContainerViewController> showFullVideoAd(
        const QORVideoAdData& ad, platform::ui::ViewController& presenter,
        std::weak_ptr<QORVideoAdViewDelegate> delegate, const QORExposureConfig& exposureConfig);

    // ---- Android-named members (the facade's are defined in qor/api) --------------------------------------------
    // C++ cannot overload a static and an instance member of one signature: the instance getAdManager() answers
    // with the receiver, the static form is getAdManagerOnShared(). `register` is a C++ keyword: registerObject
    // takes its place.

    QORSdk& getAdManager() { return *this; }
    static QORSdk& getAdManagerOnShared() { return shared(); }

    // A new ad-native facade over this object; the argument (a context, labelled or not) is not used.
    std::shared_ptr<QORAdNative> createAdNative();
    std::shared_ptr<QORAdNative> createAdNative(IgnoredContext context);
    // initialize(configuration), with everything that does.
    void setSDKConfig(const QORConfiguration& configuration);
    // Without meaning on this platform: they do nothing or answer nothing.
    void setPackageNames(const std::string& packageNames) { (void)packageNames; }
    void setLocationHelper(IgnoredContext locationHelper) { (void)locationHelper; }
    void registerObject(IgnoredContext object) { (void)object; }
    void unregister(IgnoredContext object) { (void)object; }
    // Two forms rather than a defaulted argument, whose std::nullopt would instantiate the bundle's type here.
    template <class T>
    std::optional<T> getExtra() {
        return std::nullopt;
    }
    template <class T>
    std::optional<T> getExtra(const std::optional<std::unordered_map<std::string, std::any>>& bundle) {
        (void)bundle;
        return std::nullopt;
    }
    std::vector<std::string> getLackedPermissions() { return {}; }
    std::vector<std::string> getLackedPermissions(IgnoredContext context) {
        (void)context;
        return {};
    }
    void requestPermissionIfNecessary() {}
    void requestPermissionIfNecessary(IgnoredContext context) { (void)context; }

private:
    // ---- what only the SDK, its formats and its tests call (reached through QORSdkInternals) --------------------
    friend struct QORSdkInternals;

    // One entry of the in-memory strategy preload table.
    struct StrategyCacheEntry;

    using BannerRefreshCompletion = std::function<void(std::expected<QORBannerDisplayModel, QORError>)>;

    // Refuses at once (on the calling thread, before returning no task) what can be refused: preflight, request
    // check, missing services, a duplicate of a load still running within 3 s while tracing is on. Otherwise
    // registers the load and returns its task, whose completion runs on a worker thread. The completion is
    // called exactly once; a load abandoned by start-up, shutdown, a forbidding consent or deleteUserData()
    // completes with requestCancelled.
    std::optional<platform::Task<void>> loadAd(const AdLoadRequest& request,
                                               const std::optional<QORRequestContext>& context,
                                               AdLoadCompletion completion);
    // The load action a format loader runs: it holds this object weakly and, while it lives, loads the captured
    // request with the captured context; a released object gives no task and no completion.
    std::function<std::optional<platform::Task<void>>(AdLoadCompletion)> makeLoadAdAction(AdLoadRequest request,
                                                                                          QORRequestContext context);
    // As above with a context the caller shares (a format loader keeps the same one): each load reads it, none
    // copies it.
    std::function<std::optional<platform::Task<void>>(AdLoadCompletion)> makeLoadAdAction(
        AdLoadRequest request, std::shared_ptr<const QORRequestContext> context);
    // The same load for a shown banner's refresh, its result passed through mapBannerRefreshResult.
    void loadBannerAdForRefresh(const QORBannerAdLoadRequest& request, BannerRefreshCompletion completion);

    // The unified context load's result steps for native and video: as the typed loads, except that every
    // failure is failed, missing error ids are the load's own, no response is kept and the duration is 0.
    void completeNativeAdObjectLoad(const Result<AdResponse>& outcome, const std::string& requestId,
                                    const std::string& traceId, const UnifiedLoadCompletion& completion);
    void completeVideoAdObjectLoad(const Result<AdResponse>& outcome, const std::string& requestId,
                                   const std::string& traceId,
                                   const std::optional<QORVideoPlaybackConfig>& playbackConfig,
                                   const UnifiedLoadCompletion& completion);

    // The bid-to-model step of the video loads. No network, no state.
    std::optional<QORVideoAdData> mapVideoDisplayModel(const Bid& bid,
                                                       const std::optional<QORVideoPlaybackConfig>& playbackConfig,
                                                       const SharedOptional<QORAdLoadDecision>& strategyDecision) const;
    // The model's own decision sets the display policy's overrides.
    std::optional<QORVideoAdData> mapVideoDisplayModel(
        const QORAdDisplayModel& displayModel, const std::optional<QORVideoPlaybackConfig>& playbackConfig) const;
    // The given settings, else the configuration's defaults, else all on; then the decision's display policy
    // replaces autoplay, mute and resume where it sets them.
    QORVideoPlaybackConfig resolvePlaybackConfig(const std::optional<QORVideoPlaybackConfig>& given,
                                                 const std::optional<QORAdLoadDecision>& strategyDecision) const;
    // Stores a success's loaded ad under the spot's id (trimmed), replacing the spot's earlier one, then completes.
    static void completeAdSpotLoad(const QORAdSpot& spot, const UnifiedLoadCompletion& completion,
                                   const QORUnifiedLoadResult& result);

    // Fetches straight from the strategy service; never stored. Refusals complete on the calling thread.
    void loadStrategy(const StrategyRequest& request, StrategyCompletion completion);
    void loadStrategy(const std::string& mediaSiteId, StrategyCompletion completion);

    // Every bid of every seat, price descending (no price last), equal prices by bid id ascending.
    static std::vector<Bid> sortedBids(const AdResponse& response);
    // The same order without copying a bid: references into the response, valid while it lives unchanged.
    static std::vector<std::reference_wrapper<const Bid>> rankedBids(const AdResponse& response);
    // The first of sortedBids, or nothing.
    static std::optional<Bid> firstUsableBid(const AdResponse& response);
    // The same bid, found without copying any: a pointer into the response, or null.
    static const Bid* bestBid(const AdResponse& response);
    // At least one image entry that is not blank.
    static bool hasImageURL(const Bid& bid);
    std::optional<StrategyCacheEntry> strategyCacheEntry(const std::string& key) const;
    // Removes the table entry only while it is this very holder.
    void removeActiveLoadTask(const std::string& requestId, const std::shared_ptr<QORAdLoadTaskHolder>& holder);
    // "metric stage=<stage> outcome=<outcome> durationMs=<ms since startNanos>" at debug level.
    static void logStageMetric(std::string_view stage, std::string_view outcome, std::int64_t startNanos,
                               std::optional<QORLogMetadata> metadata = std::nullopt);

    // The report forms with a report context, which only the SDK's views and bridges hold.
    void reportExposure(const Bid& bid, const QORAdReportContext& context) override;
    void reportExposure(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion);
    void reportClick(const Bid& bid, const QORAdReportContext& context,
                     std::optional<platform::ui::Point> point) override;
    void reportClick(const Bid& bid, const QORAdReportContext& context, std::optional<platform::ui::Point> point,
                     ReportCompletion completion);
    void reportClose(const Bid& bid, const QORAdReportContext& context) override;
    void reportClose(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion);
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) override;
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event,
                          ReportCompletion completion);
    void reportRewardEarned(const Bid& bid, const QORAdReportContext& context);
    void reportRewardEarned(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion);
    void reportSplashSkip(const Bid& bid, const QORAdReportContext& context) override;
    void reportSplashSkip(const Bid& bid, const QORAdReportContext& context, ReportCompletion completion);
    void reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success) override;
    void reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success,
                              ReportCompletion completion);
    // open, download, downloaded, install and installed are reported as the events of the same names; any other
    // tracking event is only logged.
    void reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context, QORTrackingEvent event) override;

    // The services start-up built, and the load bookkeeping.
    std::shared_ptr<StrategyService> strategyService() const;
    std::shared_ptr<QORStrategyManager> strategyManager() const;
    std::shared_ptr<InitPreflightService> initPreflightService() const;
    std::shared_ptr<AdRequestService> adRequestService() const;
    std::shared_ptr<CryptoService> cryptoService() const;
    std::shared_ptr<ReportService> reportService() const;
    std::shared_ptr<QORSDKV2EventClient> sdkV2EventClient() const;
    std::uint64_t runtimeGeneration() const;
    std::size_t activeLoadCount() const;
    QORPrivacyGate& privacyGate() { return privacyGate_; }

    struct Fields;
    struct TakenWork;
    struct LoadTask;

    // Lifetime of a strategy preload, in seconds.
    static constexpr double kStrategyCacheTTL = 1800;
    // The window of the duplicate-load guard, in seconds.
    static constexpr double kDuplicateRequestWindow = 3.0;

    // ---- the steps behind the host's calls ----------------------------------------------------------------------
    // Each is defined beside the calls it serves; the ad-native facade starts its spot loads with loadAdSpot.
    friend class QORAdNative;

    // The common first steps of the banner, rewarded, interstitial and splash loads: before start-up the
    // not-initialised result (the stored start-up error, else "sdk not initialized", fresh ids, duration 0, the
    // host's request) goes to the completion at once and none is returned; otherwise `readConfiguration` has seen
    // the held configuration under the lock and the load's new request context is returned. Defined in
    // qor/formats/QORLoaderBackedLoad.h.
    template <class FormatResult, class Request, class Completion, class ReadConfiguration>
    std::optional<QORRequestContext> beginLoaderBackedLoad(const char* operation, const Request& request,
                                                           const Completion& completion,
                                                           ReadConfiguration&& readConfiguration);
    // The bid-to-model steps of the native and poster loads. No network, no state.
    QORAdDisplayModel mapDisplayModel(const Bid& bid, const std::optional<QORAdLoadDecision>& strategyDecision) const;
    std::vector<QORAdDisplayModel> mapDisplayModels(const AdResponse& response) const;
    // The video body: a new view pinned inside `container` (full-bleed for fullScreenVideo), bound, its host
    // page visible and its exposure started when the settings auto-start.
    std::shared_ptr<QORVideoAdView> makeVideoAdView(const QORVideoAdData& ad, platform::ui::View& container,
                                                    std::weak_ptr<QORVideoAdViewDelegate> delegate,
                                                    const QORExposureConfig& exposureConfig, QORAdType adType);
    // The common body of the spot loads: `forcedType` replaces the spot's format for this load only.
    void loadAdSpot(const QORAdSpot& spot, std::optional<QORAdType> forcedType,
                    std::weak_ptr<QORAdUnifiedDelegate> delegate, UnifiedLoadCompletion completion);
    // The main-thread body of presentAdObject; the caller is on the main thread.
    std::shared_ptr<QORAdPresentationHandle> presentAdObjectOnMain(const QORLoadedAd& ad,
                                                                   const QORAdPresentationContext& context,
                                                                   std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                   const QORExposureConfig& exposureConfig);
    // The body of showAdObjectCard; the caller is on the main thread.
    std::shared_ptr<QORAdObjectCardView> showAdObjectCardOnMain(const QORAdDisplayModel& model,
                                                                platform::ui::View& container, QORAdType adType,
                                                                std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                                const QORVideoPlaybackConfig& playbackConfig,
                                                                const QORExposureConfig& exposureConfig);
    // The body of showImageOnlyAd; the caller is on the main thread.
    std::shared_ptr<QORImageOnlyAdView> showImageOnlyAdOnMain(const QORAdDisplayModel& model,
                                                              platform::ui::View& container,
                                                              std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig);
    // The report core behind every form above. `adType` applies only without a context; the point only to
    // clicks, the reason to losses, the price to wins (an exposure without one takes the bid's price).
    void performReport(const Bid& bid, ReportEventType event, const std::optional<QORAdReportContext>& context,
                       std::optional<QORAdType> adType, std::optional<platform::ui::Point> point,
                       const std::optional<std::string>& reason, const std::optional<platform::Decimal>& auctionPrice,
                       ReportCompletion completion);
    // A request-level event of a load, sent without trace, check, log or completion; blocking (run it on a task).
    void reportLoadStageEvent(ReportEventType event, const Bid& bid, const std::string& requestId,
                              const std::string& traceId, const std::string& placementId, QORAdType adType,
                              const std::shared_ptr<ReportService>& reportService, const MacroContext& macroContext);
    // Several of them on one bid, in order.
    void reportLoadStageEvents(const std::vector<ReportEventType>& events, Bid bid, const std::string& requestId,
                               const std::string& traceId, const std::string& placementId, QORAdType adType,
                               const std::shared_ptr<ReportService>& reportService, const MacroContext& macroContext);
    // Sets the stand-in bid of a load's stage reports on `bid`: the request id as bid id, the placement as
    // impression id and the request's size; its other fields stay as they are.
    static void setLoadStageBid(Bid& bid, const AdLoadRequest& request, const std::string& requestId);
    // The second-generation bootstrap that start-up started, while it is held.
    std::optional<platform::Task<Result<void>>> sdkV2BootstrapTask() const;

    QORSdk();

    // Start-up without its completion; the bootstrap task it started, if any.
    std::optional<platform::Task<Result<void>>> startUp(const QORConfiguration& configuration);
    // Takes the loads, the bootstrap and the event client and advances the generation; the caller holds lock_.
    TakenWork takeRunningWorkLocked();
    // Enters a load in the table of running loads, replacing an entry of the same id; the caller holds lock_.
    void registerActiveLoadLocked(const std::string& requestId, const std::shared_ptr<QORAdLoadTaskHolder>& holder,
                                  const std::string& dedupKey, std::uint64_t dedupClaim);
    // Cancels what was taken; called without lock_.
    static void cancelTakenWork(TakenWork& taken);
    void suspendAdvertising(const QORConfiguration& configuration);
    // Builds the configuration provider of one start-up: this object's configuration while it holds one, else
    // the captured snapshot. A read shares the held snapshot; it copies no configuration.
    QORConfigurationProvider makeConfigurationProvider(QORConfigurationSnapshot captured);
    std::optional<QORError> loadPreconditionError(const std::optional<std::string>& placementId,
                                                  const std::string& operation) const;
    // Whether a load of `generation` is still current: a configuration is held and the generation is unchanged.
    bool isCurrent(std::uint64_t generation) const;
    // The load entry behind the public ones; a null context gets a fresh one.
    std::optional<platform::Task<void>> startLoad(AdLoadRequest request,
                                                  std::shared_ptr<const QORRequestContext> context,
                                                  AdLoadCompletion completion);
    // Runs the load up to its request to the ad service, which answers in a callback; `finish` ends the load's
    // task once the load has completed.
    void runLoadTask(const std::shared_ptr<LoadTask>& load, platform::TaskFinish finish);
    // The load's decision and effective request; an outcome instead when the load ends before its request.
    std::optional<Result<AdResponse>> beginLoadTask(const std::shared_ptr<LoadTask>& load,
                                                    std::optional<AdLoadRequest>& effective);
    // The load's outcome from the ad service's answer, before the key, the registration and the completion are
    // dealt with.
    Result<AdResponse> settleLoadTask(const std::shared_ptr<LoadTask>& load, Result<AdResponse> outcome,
                                      bool& keyReleased);
    // The ad service's answer settled and the load ended with it.
    void answerLoadTask(const std::shared_ptr<LoadTask>& load, Result<AdResponse> answer);
    // The key, the registration, the stage reports and the completion of a settled load.
    void endLoadTask(const std::shared_ptr<LoadTask>& load, Result<AdResponse> outcome, bool keyReleased);
    // Stage events on the bid of `report`, whose load fields are set; its bid id and event are set here.
    void sendLoadStageEvents(ReportContext& report, std::span<const ReportEventType> events,
                             const std::shared_ptr<ReportService>& reportService,
                             const std::shared_ptr<QORSDKV2EventClient>& eventClient);
    // Sends stage reports when a report service is given, after the stage reports started before them, with
    // the time of `macro` (now when absent).
    void startLoadStageReports(std::vector<ReportEventType> events, Bid bid, const QORRequestContext& context,
                               const std::string& placementId, QORAdType adType,
                               const std::shared_ptr<ReportService>& reportService,
                               const MacroContext* macro = nullptr);
    Result<QORAdLoadDecision> apiLocalDefaultDecision(const AdLoadRequest& request,
                                                      const QORRequestContext& requestContext,
                                                      const QORConfiguration& configuration);
    void editConfiguration(const std::function<void(QORConfiguration&)>& edit, bool& edited);
    // Configures the shared logger from the configuration held now; taken before lock_.
    void applyLoggerSettings();

    std::mutex loggerSettingsLock_;
    mutable std::mutex lock_;
    QORPrivacyGate privacyGate_;
    platform::Owned<Fields> fields_;  // guarded by lock_
    // Runs the loads' stage reports one after another, so they reach reporting in the order the loads made them.
    std::shared_ptr<platform::DispatchQueue> stageReports_;
};

}  // namespace qor
