// Internal: the load state, ids and error read alike from every format's load result.
#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORAdType.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/video/QORVideoAdLoadResult.h"

// The format-neutral view of a load result. The poster, full-screen video, banner, rewarded video, interstitial,
// splash and unified results adopt it; the native and
// video results do not. The record fields requestId, traceId and error and isSuccess() are the results' own;
// the state, the ad type and the loaded ad are read through the functions below.
namespace qor {

inline QORAdLoadState loadState(const QORPosterAdLoadResult& result) { return result.status; }
inline QORAdLoadState loadState(const QORFullScreenVideoAdLoadResult& result) { return result.status; }
inline QORAdLoadState loadState(const QORUnifiedLoadResult& result) { return result.state; }
inline QORAdLoadState loadState(const QORBannerAdLoadResult& result) { return result.status; }
inline QORAdLoadState loadState(const QORRewardedVideoLoadResult& result) { return result.status; }
inline QORAdLoadState loadState(const QORInterstitialAdLoadResult& result) { return result.status; }
inline QORAdLoadState loadState(const QORSplashAdLoadResult& result) { return result.status; }

inline QORAdType loadAdType(const QORPosterAdLoadResult&) { return QORAdType::poster; }
inline QORAdType loadAdType(const QORFullScreenVideoAdLoadResult&) { return QORAdType::fullScreenVideo; }
inline QORAdType loadAdType(const QORUnifiedLoadResult& result) { return result.adType; }
inline QORAdType loadAdType(const QORBannerAdLoadResult&) { return QORAdType::banner; }
inline QORAdType loadAdType(const QORRewardedVideoLoadResult&) { return QORAdType::rewardedVideo; }
inline QORAdType loadAdType(const QORInterstitialAdLoadResult&) { return QORAdType::interstitial; }
inline QORAdType loadAdType(const QORSplashAdLoadResult&) { return QORAdType::splash; }

// The format data in its case whatever the status; nothing without format data.
inline std::optional<QORLoadedAd> loadedAd(const QORPosterAdLoadResult& result) {
    if (!result.posterData) return std::nullopt;
    return QORLoadedAd(QORLoadedAd::Poster{*result.posterData});
}
inline std::optional<QORLoadedAd> loadedAd(const QORFullScreenVideoAdLoadResult& result) {
    if (!result.fullScreenVideoData) return std::nullopt;
    return QORLoadedAd(QORLoadedAd::FullScreenVideo{*result.fullScreenVideoData});
}
inline std::optional<QORLoadedAd> loadedAd(const QORUnifiedLoadResult& result) { return result.loadedAd; }
inline std::optional<QORLoadedAd> loadedAd(const QORBannerAdLoadResult& result) {
    if (!result.bannerData) return std::nullopt;
    return QORLoadedAd(QORLoadedAd::Banner{*result.bannerData});
}
inline std::optional<QORLoadedAd> loadedAd(const QORRewardedVideoLoadResult& result) {
    if (!result.rewardedData) return std::nullopt;
    return QORLoadedAd(QORLoadedAd::RewardedVideo{*result.rewardedData});
}
inline std::optional<QORLoadedAd> loadedAd(const QORInterstitialAdLoadResult& result) {
    if (!result.interstitialData) return std::nullopt;
    return QORLoadedAd(QORLoadedAd::Interstitial{*result.interstitialData});
}
inline std::optional<QORLoadedAd> loadedAd(const QORSplashAdLoadResult& result) {
    if (!result.splashData) return std::nullopt;
    return QORLoadedAd(QORLoadedAd::Splash{*result.splashData});
}

template <class R>
concept QORAdLoadResultProtocol = requires(const R& result) {
    { loadState(result) } -> std::same_as<QORAdLoadState>;
    { loadAdType(result) } -> std::same_as<QORAdType>;
    { result.requestId } -> std::convertible_to<std::string>;
    { result.traceId } -> std::convertible_to<std::string>;
    { result.error } -> std::convertible_to<std::optional<QORError>>;
    { result.isSuccess() } -> std::same_as<bool>;
    { loadedAd(result) } -> std::same_as<std::optional<QORLoadedAd>>;
};

static_assert(QORAdLoadResultProtocol<QORPosterAdLoadResult>);
static_assert(QORAdLoadResultProtocol<QORFullScreenVideoAdLoadResult>);
static_assert(QORAdLoadResultProtocol<QORUnifiedLoadResult>);
static_assert(QORAdLoadResultProtocol<QORBannerAdLoadResult>);
static_assert(QORAdLoadResultProtocol<QORRewardedVideoLoadResult>);
static_assert(QORAdLoadResultProtocol<QORInterstitialAdLoadResult>);
static_assert(QORAdLoadResultProtocol<QORSplashAdLoadResult>);

}  // namespace qor
