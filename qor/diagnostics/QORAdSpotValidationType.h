#pragma once

#include <string_view>

#include "qor/api/QORAdType.h"

namespace qor {

// The kind of an ad spot checked by the ad spot validation.
enum class QORAdSpotValidationType { native, splash, interstitial, banner, fullVideo, rewardVideo, poster };

// How urgent a problem with an ad spot of a kind is.
enum class QORAdSpotValidationPriority { high, medium, low };

constexpr std::string_view displayName(QORAdSpotValidationType type) {
    switch (type) {
        case QORAdSpotValidationType::native: return "信息流类";
        case QORAdSpotValidationType::splash: return "开屏类";
        case QORAdSpotValidationType::interstitial: return "插屏类";
        case QORAdSpotValidationType::banner: return "横幅类";
        case QORAdSpotValidationType::fullVideo: return "全屏视频类";
        case QORAdSpotValidationType::rewardVideo: return "激励视频类";
        case QORAdSpotValidationType::poster: return "图文类";
    }
    return "";
}

constexpr QORAdType adType(QORAdSpotValidationType type) {
    switch (type) {
        case QORAdSpotValidationType::native: return QORAdType::native;
        case QORAdSpotValidationType::splash: return QORAdType::splash;
        case QORAdSpotValidationType::interstitial: return QORAdType::interstitial;
        case QORAdSpotValidationType::banner: return QORAdType::banner;
        case QORAdSpotValidationType::fullVideo: return QORAdType::fullScreenVideo;
        case QORAdSpotValidationType::rewardVideo: return QORAdType::rewardedVideo;
        case QORAdSpotValidationType::poster: return QORAdType::poster;
    }
    return QORAdType::custom;
}

constexpr std::string_view displayName(QORAdSpotValidationPriority priority) {
    switch (priority) {
        case QORAdSpotValidationPriority::high: return "高";
        case QORAdSpotValidationPriority::medium: return "中";
        case QORAdSpotValidationPriority::low: return "低";
    }
    return "";
}

}  // namespace qor
