// Public: the kinds of ad spot the validation checks, and their priorities.
#pragma once

#include "qor/base/EnumNames.h"
#include "qor/base/QORAdType.h"

namespace qor {

// The kind of an ad spot checked by the ad spot validation.
enum class QORAdSpotValidationType { native, splash, interstitial, banner, fullVideo, rewardVideo, poster };

// A kind's row: its name, the name the validation report shows and the ad format it checks.
struct QORAdSpotValidationTypeRow {
    QORAdSpotValidationType value;
    std::string_view name;
    std::string_view displayName;
    QORAdType adType;
};

template <>
struct EnumNames<QORAdSpotValidationType> {
    using V = QORAdSpotValidationType;
    static constexpr std::array<QORAdSpotValidationTypeRow, 7> table{{
        {V::native, "native", "信息流类", QORAdType::native},
        {V::splash, "splash", "开屏类", QORAdType::splash},
        {V::interstitial, "interstitial", "插屏类", QORAdType::interstitial},
        {V::banner, "banner", "横幅类", QORAdType::banner},
        {V::fullVideo, "fullVideo", "全屏视频类", QORAdType::fullScreenVideo},
        {V::rewardVideo, "rewardVideo", "激励视频类", QORAdType::rewardedVideo},
        {V::poster, "poster", "图文类", QORAdType::poster},
    }};
};

// How urgent a problem with an ad spot of a kind is.
enum class QORAdSpotValidationPriority { high, medium, low };

struct QORAdSpotValidationPriorityRow {
    QORAdSpotValidationPriority value;
    std::string_view name;
    std::string_view displayName;
};

template <>
struct EnumNames<QORAdSpotValidationPriority> {
    static constexpr std::array<QORAdSpotValidationPriorityRow, 3> table{{
        {QORAdSpotValidationPriority::high, "high", "高"},
        {QORAdSpotValidationPriority::medium, "medium", "中"},
        {QORAdSpotValidationPriority::low, "low", "低"},
    }};
};

std::string_view displayName(QORAdSpotValidationType type);
std::string_view displayName(QORAdSpotValidationPriority priority);
QORAdType adType(QORAdSpotValidationType type);

}  // namespace qor
