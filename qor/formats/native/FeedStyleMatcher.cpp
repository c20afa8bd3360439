/*
 * Works out the size of a feed cell and the layout that fits it. The width comes first, from the
 * screen less padding, because the height is derived from it through the aspect ratio. Only then
 * is the style settled, since a small cell or too few images overrides the configured one.
 */
#include "qor/formats/native/FeedStyleMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qor/formats/native/FeedAdConfig.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

namespace {

std::int64_t feedMatcherSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) {
        // Subtracting a negative number can only overflow upwards and a positive one only
        // downwards, so the sign of b picks the limit.
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

}  // namespace

std::string FeedStyleMatcher::StyleMatchResult::description() const {
    std::string text = "StyleMatchResult{style=";
    text += rawValue(style_);
    text += ", containerWidth=" + std::to_string(containerWidth_);
    text += ", containerHeight=" + std::to_string(containerHeight_);
    text += ", imageCount=" + std::to_string(imageCount_);
    text += landscape_ ? ", isLandscape=true}" : ", isLandscape=false}";
    return text;
}

FeedStyleMatcher::StyleMatchResult FeedStyleMatcher::matchOptimalStyle(std::int64_t screenWidth,
                                                                       std::int64_t screenHeight, bool isLandscape,
                                                                       std::int64_t imageCount,
                                                                       const FeedAdConfig& config) {
    const FeedAdStyle configured = config.getFeedAdStyle();
    const FeedAdStyle base = configured == FeedAdStyle::auto_ ? getStyleByImageCount(imageCount) : configured;

    std::int64_t width =
        feedMatcherSubtract(feedMatcherSubtract(screenWidth, config.getPaddingLeft()), config.getPaddingRight());
    width = std::max<std::int64_t>(width, 0);
    if (isLandscape) {
        // Single-precision on purpose: the cell must match the Android layout to the unit.
        float ratio = config.getLandscapeWidthRatio();
        // NaN or infinity falls back to the full width.
        if (!std::isfinite(ratio)) ratio = 1.0f;
        const float scaled = static_cast<float>(width) * ratio;
        width = platform::text::saturatingInt64(static_cast<double>(scaled));
    }
    width = std::min(width, config.getMaxContainerWidth());
    // The minimum is applied last, so it wins if the configured minimum exceeds the maximum.
    width = std::max(width, config.getMinContainerWidth());

    // The floor of 0.01 prevents division by zero or a negative ratio, and with the constant as
    // first argument NaN gives 0.01 too. Width 1000 at ratio 2 gives 500.
    const double aspect = static_cast<double>(width) / std::max(0.01, config.getAspectRatio());
    const std::int64_t aspectHeight = std::max<std::int64_t>(platform::text::saturatingInt64(aspect), 1);
    std::int64_t height = std::max<std::int64_t>(screenHeight, 1);
    height = std::min(height, config.getMaxContainerHeight());
    height = std::min(height, aspectHeight);

    FeedAdStyle style = base;
    // Tested first, so a cell of 199 by 500 shows a single image whatever the style or image
    // count.
    if (width < 200 || height < 100) {
        style = FeedAdStyle::singleImg;
    } else if (imageCount > 0 && imageCount < getOptimalImageCount(base)) {
        // Fewer images than the style shows: the style drawn with exactly that many (1, 2 or 3).
        style = static_cast<FeedAdStyle>(imageCount);
    } else if (isTextImageMixedStyle(base) && width < 300) {
        style = FeedAdStyle::singleImg;
    }
    // The image count is reported as passed in, even when the style shows fewer.
    return StyleMatchResult(style, width, height, imageCount, isLandscape);
}

}  // namespace qor
