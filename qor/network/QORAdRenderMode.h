#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qor {

// How a load request's ad is to be rendered; the raw values are the integers 0 to 8.
enum class QORAdRenderMode : int {
    automatic = 0,
    sdkTemplate = 1,
    appNative = 2,
    html = 3,
    mraid = 4,
    vast = 5,
    nativeAssets = 6,
    directVideo = 7,
    directImage = 8,
};

constexpr int rawValue(QORAdRenderMode mode) { return static_cast<int>(mode); }

// Nothing outside 0 to 8.
constexpr std::optional<QORAdRenderMode> adRenderModeFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 8) return std::nullopt;
    return static_cast<QORAdRenderMode>(raw);
}

constexpr std::string_view toString(QORAdRenderMode mode) {
    constexpr std::array<std::string_view, 9> names = {"automatic",    "sdkTemplate", "appNative",
                                                       "html",         "mraid",       "vast",
                                                       "nativeAssets", "directVideo", "directImage"};
    return names[static_cast<std::size_t>(mode)];
}

}  // namespace qor
