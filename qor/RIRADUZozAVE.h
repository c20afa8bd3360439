// Public: the umbrella header, the host's whole API in one include.
#pragma once

// RIRADUZozAVE: the host's API in one include. The SDK object and its configuration, every format's load and show
// calls with their requests, results, views and delegates, the unified API by ad spot, the Android-style facades,
// and the few platform pieces a host drives itself (the main loop, windows, view controllers, snapshots, app
// state). Everything else under qor/ is the SDK's own machinery; hosts need not include it.

// ---- the SDK object, its configuration and what it reports back ------------------------------------------------
#include "qor/base/QORConfiguration.h"
#include "qor/base/QORConsentConfig.h"
#include "qor/base/QOREnvironment.h"
#include "qor/base/QORMediaRequestData.h"
#include "qor/base/QORSDKVersion.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QorInitializerRequestCallback.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORLogger.h"
// What requestDiagnostics answers, and the price a win report names.
#include "qor/platform/decimal/Decimal.h"
#include "qor/protocol_v2/QORSDKV2DiagnosticResult.h"
#include "qor/reporting/ReportBatchResult.h"
// What a strategy preload hands its completion.
#include "qor/strategy/StrategyResponse.h"

// ---- native, poster and feed -----------------------------------------------------------------------------------
#include "qor/display/QORAdDisplayModel.h"
// What a display model's reportContext builds and the reporter interfaces take.
#include "qor/reporting/QORAdReportContext.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/formats/native/FeedStyleMatcher.h"
#include "qor/formats/native/QORBannerAdSwiftUIView.h"
#include "qor/formats/native/QORNativeAdLoadRequest.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/native/QORNativeAdSwiftUIView.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/formats/native/QORPosterAdDelegate.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/native/QORSelfRenderedNativeAd.h"
// A host taps the close buttons of the views it places.
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORImageOnlyAdView.h"

// ---- banner ----------------------------------------------------------------------------------------------------
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerEventBridge.h"

// ---- interstitial ----------------------------------------------------------------------------------------------
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"

// ---- rewarded video --------------------------------------------------------------------------------------------
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"

// ---- splash ----------------------------------------------------------------------------------------------------
#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/formats/splash/QORSplashAdLoadRequest.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/SplashViewLoader.h"

// ---- video, full-screen video and in-stream --------------------------------------------------------------------
#include "qor/formats/instream/QORContentVideoAdController.h"
#include "qor/formats/instream/QORContentVideoCompanionAdView.h"
// A companion is bound with the tracking context of its ad.
#include "qor/reporting/QORTrackingContext.h"
#include "qor/formats/instream/QORImmersiveVideoController.h"
#include "qor/formats/instream/QORImmersiveVideoView.h"
#include "qor/video/QORVideoAdLoadRequest.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"

// ---- the unified API by ad spot --------------------------------------------------------------------------------
#include "qor/api/QORAdEvent.h"
#include "qor/api/QORAdLifecyclePolicy.h"
#include "qor/api/QORAdLoadContext.h"
#include "qor/api/QORAdNative.h"
#include "qor/api/QORAdObject.h"
#include "qor/api/QORAdPreLoadManager.h"
#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotValidator.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"

// ---- Android-style facades -------------------------------------------------------------------------------------
#include "qor/compat/AndroidStyleListeners.h"
#include "qor/compat/FullScreenVideoListener.h"
#include "qor/compat/QORAPILoader.h"
#include "qor/compat/QORAndroidEventControlFacades.h"
#include "qor/compat/QORAndroidRetryRecoveryFacades.h"
#include "qor/compat/QORAndroidStateControlFacades.h"
#include "qor/compat/RewardVideoListener.h"

// ---- the platform pieces a host drives -------------------------------------------------------------------------
#include "qor/platform/app/Application.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
