// Public: how a load request's ad is to be rendered.
#pragma once

#include <cstdint>
#include <optional>

#include "qor/base/EnumNames.h"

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

template <>
struct EnumNames<QORAdRenderMode> {
    static constexpr std::array<EnumName<QORAdRenderMode>, 9> table{{
        {QORAdRenderMode::automatic, "automatic"},
        {QORAdRenderMode::sdkTemplate, "sdkTemplate"},
        {QORAdRenderMode::appNative, "appNative"},
        {QORAdRenderMode::html, "html"},
        {QORAdRenderMode::mraid, "mraid"},
        {QORAdRenderMode::vast, "vast"},
        {QORAdRenderMode::nativeAssets, "nativeAssets"},
        {QORAdRenderMode::directVideo, "directVideo"},
        {QORAdRenderMode::directImage, "directImage"},
    }};
};

constexpr int rawValue(QORAdRenderMode mode) { return static_cast<int>(mode); }

// Nothing outside 0 to 8.
constexpr std::optional<QORAdRenderMode> adRenderModeFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 8) return std::nullopt;
    return static_cast<QORAdRenderMode>(raw);
}

}  // namespace qor
