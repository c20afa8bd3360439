// Public: picks a feed cell layout and its size for a screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qor/formats/native/FeedAdStyle.h"

namespace qor {

class FeedAdConfig;

// Picks a feed cell layout and its container size for a screen, an image count and the host's settings. Pure
// arithmetic on plain integers in the host's own unit: no state, no units converted, nothing reported. Values
// beyond the 64-bit range saturate at its limits, a result that is not a number reads as 0, and a landscape
// width ratio that is not finite counts as 1.
class FeedStyleMatcher {
public:
    class StyleMatchResult {
    public:
        constexpr StyleMatchResult(FeedAdStyle style, std::int64_t containerWidth, std::int64_t containerHeight,
                                   std::int64_t imageCount, bool landscape)
            : style_(style),
              containerWidth_(containerWidth),
              containerHeight_(containerHeight),
              imageCount_(imageCount),
              landscape_(landscape) {}

        constexpr FeedAdStyle getStyle() const { return style_; }
        constexpr std::int64_t getContainerWidth() const { return containerWidth_; }
        constexpr std::int64_t getContainerHeight() const { return containerHeight_; }
        constexpr std::int64_t getImageCount() const { return imageCount_; }
        constexpr bool isLandscape() const { return landscape_; }

        // StyleMatchResult{style=THREE_IMG, containerWidth=1080, containerHeight=607, imageCount=3,
        // isLandscape=false}
        std::string description() const;
        std::string toString() const { return description(); }

        bool operator==(const StyleMatchResult&) const = default;

    private:
        FeedAdStyle style_;
        std::int64_t containerWidth_;
        std::int64_t containerHeight_;
        std::int64_t imageCount_;
        bool landscape_;
    };

    FeedStyleMatcher() = delete;

    // The configured style (or, for auto, the style of the image count), narrowed to a single picture when the
    // container is small and to the image count when there are fewer images than the style shows; the width is
    // the screen less the side paddings (a share of it in landscape) within the configured range, the height the
    // screen height within the maximum and the configured aspect ratio. The image count is passed through.
    static StyleMatchResult matchOptimalStyle(std::int64_t screenWidth, std::int64_t screenHeight, bool isLandscape,
                                              std::int64_t imageCount, const FeedAdConfig& config);

    // Rows then columns: 1x1 up to one image, 1x2 for two, 2x2 from three.
    static constexpr std::array<std::int64_t, 2> calculateGridLayout(std::int64_t imageCount) {
        if (imageCount <= 1) return {1, 1};
        if (imageCount == 2) return {1, 2};
        return {2, 2};
    }

    // Item width then height: the container divided by the columns and by the rows (each at least 1), truncated.
    static constexpr std::array<std::int64_t, 2> calculateGridItemSize(std::int64_t containerWidth,
                                                                       std::int64_t containerHeight, std::int64_t rows,
                                                                       std::int64_t columns) {
        return {containerWidth / (columns > 1 ? columns : 1), containerHeight / (rows > 1 ? rows : 1)};
    }
};

}  // namespace qor
