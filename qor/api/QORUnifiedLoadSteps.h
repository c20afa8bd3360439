// Internal: turns each format's load result into the unified one.
#pragma once

#include <optional>
#include <utility>

#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/video/QORVideoAdLoadResult.h"

namespace qor {

// Turns a format's load result into the unified one: its status as the state (the two list the same cases), its
// ids, error and duration copied, and its format data, when there is any, as the loaded ad of `Case`, whatever
// the status. The format result's request and response are dropped.
template <class Case, class FormatResult, class Data>
QORUnifiedLoadResult completeUnifiedLoad(FormatResult result, std::optional<Data> FormatResult::*data,
                                         QORAdType adType) {
    QORUnifiedLoadResult unified;
    unified.state = result.status;
    unified.adType = adType;
    unified.requestId = std::move(result.requestId);
    unified.traceId = std::move(result.traceId);
    unified.error = std::move(result.error);
    if (auto& formatData = result.*data) unified.loadedAd.emplace(Case{std::move(*formatData)});
    unified.duration = result.duration;
    return unified;
}

inline QORUnifiedLoadResult completeSplashUnifiedLoad(QORSplashAdLoadResult result) {
    return completeUnifiedLoad<QORLoadedAd::Splash>(std::move(result), &QORSplashAdLoadResult::splashData,
                                                    QORAdType::splash);
}

inline QORUnifiedLoadResult completeInterstitialUnifiedLoad(QORInterstitialAdLoadResult result) {
    return completeUnifiedLoad<QORLoadedAd::Interstitial>(
        std::move(result), &QORInterstitialAdLoadResult::interstitialData, QORAdType::interstitial);
}

inline QORUnifiedLoadResult completeRewardedVideoUnifiedLoad(QORRewardedVideoLoadResult result) {
    return completeUnifiedLoad<QORLoadedAd::RewardedVideo>(std::move(result), &QORRewardedVideoLoadResult::rewardedData,
                                                           QORAdType::rewardedVideo);
}

inline QORUnifiedLoadResult completeBannerUnifiedLoad(QORBannerAdLoadResult result) {
    return completeUnifiedLoad<QORLoadedAd::Banner>(std::move(result), &QORBannerAdLoadResult::bannerData,
                                                    QORAdType::banner);
}

inline QORUnifiedLoadResult completeFullScreenVideoUnifiedLoad(QORFullScreenVideoAdLoadResult result) {
    return completeUnifiedLoad<QORLoadedAd::FullScreenVideo>(
        std::move(result), &QORFullScreenVideoAdLoadResult::fullScreenVideoData, QORAdType::fullScreenVideo);
}

inline QORUnifiedLoadResult completePosterUnifiedLoad(QORPosterAdLoadResult result) {
    return completeUnifiedLoad<QORLoadedAd::Poster>(std::move(result), &QORPosterAdLoadResult::posterData,
                                                    QORAdType::poster);
}

}  // namespace qor
