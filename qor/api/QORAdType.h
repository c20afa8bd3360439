#pragma once

#include <array>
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

}  // namespace qor
