// Public: the ad formats, with their service and Android-style codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The ad format; its string value equals the case name. Strategy documents name formats in many ways: see
// qorAdTypeFromStrategyValue and decodeStrategyAdType (qor/strategy/QORAdTypeCoding.h).
enum class QORAdType {
    splash,
    interstitial,
    rewardedVideo,
    banner,
    native,
    video,
    fullScreenVideo,
    poster,
    draw,
    custom
};

// A format's row: its name, the ad service's numeric ad type (custom is 0) and the name the Android-style API
// knows it by (video shares "Banner" with banner; poster's is lower case).
struct QORAdTypeRow {
    QORAdType value;
    std::string_view name;
    std::int64_t apiAdType;
    std::string_view androidName;
};

template <>
struct EnumNames<QORAdType> {
    static constexpr std::array<QORAdTypeRow, 10> table{{
        {QORAdType::splash, "splash", 2, "Splash"},
        {QORAdType::interstitial, "interstitial", 5, "Interstitial"},
        {QORAdType::rewardedVideo, "rewardedVideo", 4, "RewardVideo"},
        {QORAdType::banner, "banner", 3, "Banner"},
        {QORAdType::native, "native", 1, "NativeExpress"},
        {QORAdType::video, "video", 6, "Banner"},
        {QORAdType::fullScreenVideo, "fullScreenVideo", 7, "FullScreenVideo"},
        {QORAdType::poster, "poster", 8, "poster"},
        {QORAdType::draw, "draw", 9, "Draw"},
        {QORAdType::custom, "custom", 0, "Custom"},
    }};
};

// The ad service's numeric ad type: 1 native, 2 splash, 3 banner, 4 rewardedVideo, 5 interstitial, 6 video,
// 7 fullScreenVideo, 8 poster, 9 draw; anything else (zero and negative values included) is custom.
constexpr QORAdType qorAdTypeFromApiAdType(std::int64_t apiAdType) {
    for (const QORAdTypeRow& row : EnumNames<QORAdType>::table) {
        if (row.apiAdType == apiAdType) return row.value;
    }
    return QORAdType::custom;
}

// The numeric ad type of a case; custom is 0. getValue() in the Android-style API.
std::int64_t apiAdType(QORAdType type);

// The Android-style name of a case. getName() in the Android-style API.
std::string_view androidName(QORAdType type);

// The upper-case aliases of hosts written against the Android-style API; custom has none. The spellings NATIV
// and POSETR are the API's own.
namespace QORAdTypeAlias {
inline constexpr QORAdType SPLASH = QORAdType::splash;
inline constexpr QORAdType INTR = QORAdType::interstitial;
inline constexpr QORAdType REWARD = QORAdType::rewardedVideo;
inline constexpr QORAdType BANNER = QORAdType::banner;
inline constexpr QORAdType NATIV = QORAdType::native;
inline constexpr QORAdType BANNER_1 = QORAdType::video;
inline constexpr QORAdType FULL = QORAdType::fullScreenVideo;
inline constexpr QORAdType POSETR = QORAdType::poster;
inline constexpr QORAdType DRAW = QORAdType::draw;
}  // namespace QORAdTypeAlias

}  // namespace qor
