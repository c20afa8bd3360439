#pragma once

#include <cstdint>

#include "qor/util/EnumNames.h"

namespace qor {

// The ad format; its string value equals the case name.
enum class QORAdType { splash, interstitial, rewardedVideo, banner, native, video, fullScreenVideo, poster, draw, custom };

// A format's row: its name and the ad service's numeric ad type (custom is 0).
struct QORAdTypeRow {
    QORAdType value;
    std::string_view name;
    std::int64_t apiAdType;
};

template <>
struct EnumNames<QORAdType> {
    static constexpr std::array<QORAdTypeRow, 10> table{{
        {QORAdType::splash, "splash", 2},
        {QORAdType::interstitial, "interstitial", 5},
        {QORAdType::rewardedVideo, "rewardedVideo", 4},
        {QORAdType::banner, "banner", 3},
        {QORAdType::native, "native", 1},
        {QORAdType::video, "video", 6},
        {QORAdType::fullScreenVideo, "fullScreenVideo", 7},
        {QORAdType::poster, "poster", 8},
        {QORAdType::draw, "draw", 9},
        {QORAdType::custom, "custom", 0},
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

// The numeric ad type of a case; custom is 0.
constexpr std::int64_t apiAdType(QORAdType type) { return enumRow(type).apiAdType; }

}  // namespace qor
