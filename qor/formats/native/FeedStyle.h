// Internal: a feed item's visual settings for the host's own drawing.
#pragma once

#include <cstdint>

namespace qor {

// A feed item's visual settings for the host's own drawing; the SDK reads none of them. Lengths carry their unit
// in the name (dp: density-independent units, px: pixels); colours are 32-bit ARGB held as non-negative integers
// (opaque white is 0xFFFFFFFF, not -1).
class FeedStyle {
public:
    // A new style holds the initial values written beside the fields below, so a host sets only
    // what it wants to change.
    FeedStyle() = default;

    std::int64_t containerMarginDp() const { return containerMarginDp_; }
    // Like the other setters it stores the value unchecked, negative numbers included. Nothing
    // here is locked, so a style shared between threads needs the host's own synchronisation.
    void setContainerMarginDp(std::int64_t value) { containerMarginDp_ = value; }
    std::int64_t contentPaddingDp() const { return contentPaddingDp_; }
    void setContentPaddingDp(std::int64_t value) { contentPaddingDp_ = value; }
    std::int64_t cornerRadiusDp() const { return cornerRadiusDp_; }
    void setCornerRadiusDp(std::int64_t value) { cornerRadiusDp_ = value; }
    std::int64_t borderWidthDp() const { return borderWidthDp_; }
    void setBorderWidthDp(std::int64_t value) { borderWidthDp_ = value; }
    std::int64_t adBadgeCornerDp() const { return adBadgeCornerDp_; }
    void setAdBadgeCornerDp(std::int64_t value) { adBadgeCornerDp_ = value; }
    std::int64_t colorContainerBg() const { return colorContainerBg_; }
    // A colour kept in a signed 32-bit variable has to be converted to unsigned first; otherwise a
    // set top bit widens to a negative number.
    void setColorContainerBg(std::int64_t value) { colorContainerBg_ = value; }
    std::int64_t colorBorder() const { return colorBorder_; }
    void setColorBorder(std::int64_t value) { colorBorder_ = value; }
    std::int64_t colorAdBadgeBg() const { return colorAdBadgeBg_; }
    void setColorAdBadgeBg(std::int64_t value) { colorAdBadgeBg_ = value; }
    std::int64_t colorAdBadgeText() const { return colorAdBadgeText_; }
    void setColorAdBadgeText(std::int64_t value) { colorAdBadgeText_ = value; }
    std::int64_t colorTextTitle() const { return colorTextTitle_; }
    void setColorTextTitle(std::int64_t value) { colorTextTitle_ = value; }
    std::int64_t colorTextBrand() const { return colorTextBrand_; }
    void setColorTextBrand(std::int64_t value) { colorTextBrand_ = value; }
    std::int64_t colorTextDesc() const { return colorTextDesc_; }
    void setColorTextDesc(std::int64_t value) { colorTextDesc_ = value; }
    std::int64_t colorCTA() const { return colorCTA_; }
    void setColorCTA(std::int64_t value) { colorCTA_ = value; }
    float maxHeightRatio() const { return maxHeightRatio_; }
    void setMaxHeightRatio(float value) { maxHeightRatio_ = value; }
    std::int64_t minHeightPx() const { return minHeightPx_; }
    void setMinHeightPx(std::int64_t value) { minHeightPx_ = value; }

private:
    std::int64_t containerMarginDp_ = 16;
    std::int64_t contentPaddingDp_ = 12;
    std::int64_t cornerRadiusDp_ = 8;
    std::int64_t borderWidthDp_ = 1;
    std::int64_t adBadgeCornerDp_ = 4;
    // The literal is unsigned because it exceeds a signed 32-bit int, so widening gives 4294967295
    // and not -1.
    std::int64_t colorContainerBg_ = 0xFFFFFFFF;
    std::int64_t colorBorder_ = 0xFFF0F0F0;
    std::int64_t colorAdBadgeBg_ = 0xFFF5F5F5;
    // The same grey as the description text, but in a field of its own, so either can change
    // alone.
    std::int64_t colorAdBadgeText_ = 0xFF666666;
    std::int64_t colorTextTitle_ = 0xFF000000;
    std::int64_t colorTextBrand_ = 0xFF333333;
    std::int64_t colorTextDesc_ = 0xFF666666;
    // Read in pairs from the left: alpha FF (opaque), red 18, green 90, blue FF.
    std::int64_t colorCTA_ = 0xFF1890FF;
    float maxHeightRatio_ = 0.6f;
    // This is in pixels while the margins above are in dp, so the two cannot be added or compared
    // without a density conversion.
    std::int64_t minHeightPx_ = 120;
};

}  // namespace qor
