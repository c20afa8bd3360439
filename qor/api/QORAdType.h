#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qor {

// The ad format; its string value equals the case name.
enum class QORAdType { splash, interstitial, rewardedVideo, banner, native, video, fullScreenVideo, poster, draw, custom };

inline constexpr std::array<QORAdType, 10> kAllQORAdTypes = {
    QORAdType::splash, QORAdType::interstitial,    QORAdType::rewardedVideo, QORAdType::banner, QORAdType::native,
    QORAdType::video,  QORAdType::fullScreenVideo, QORAdType::poster,        QORAdType::draw,   QORAdType::custom,
};

constexpr std::string_view toString(QORAdType type) {
    constexpr std::array<std::string_view, 10> names = {"splash", "interstitial",    "rewardedVideo", "banner",
                                                        "native", "video",           "fullScreenVideo", "poster",
                                                        "draw",   "custom"};
    return names[static_cast<std::size_t>(type)];
}

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORAdType> fromString<QORAdType>(std::string_view text) {
    for (auto type : kAllQORAdTypes) {
        if (toString(type) == text) return type;
    }
    return std::nullopt;
}

// The ad service's numeric ad type: 1 native, 2 splash, 3 banner, 4 rewardedVideo, 5 interstitial, 6 video,
// 7 fullScreenVideo, 8 poster, 9 draw; anything else (zero and negative values included) is custom.
constexpr QORAdType qorAdTypeFromApiAdType(std::int64_t apiAdType) {
    switch (apiAdType) {
        case 1: return QORAdType::native;
        case 2: return QORAdType::splash;
        case 3: return QORAdType::banner;
        case 4: return QORAdType::rewardedVideo;
        case 5: return QORAdType::interstitial;
        case 6: return QORAdType::video;
        case 7: return QORAdType::fullScreenVideo;
        case 8: return QORAdType::poster;
        case 9: return QORAdType::draw;
        default: return QORAdType::custom;
    }
}

// The numeric ad type of a case; custom is 0.
constexpr std::int64_t apiAdType(QORAdType type) {
    constexpr std::array<std::int64_t, 10> codes = {2, 5, 4, 3, 1, 6, 7, 8, 9, 0};
    return codes[static_cast<std::size_t>(type)];
}

}  // namespace qor
