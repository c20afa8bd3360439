/*
 * Builds the feed settings and works out a cell's height in pixels. The builder keeps one settings
 * object, its setters overwrite fields of it, and build() hands out a copy. The height calculation
 * lives in the size rule and depends only on that rule and its arguments.
 */
#include "qor/formats/native/FeedV2Config.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/platform/text/NumberText.h"

namespace qor {

namespace {

// Widening float to double is exact, so nothing is rounded before the conversion. A plain cast
// would be undefined for NaN or values beyond 64 bits.
std::int64_t feedV2Truncated(float value) { return platform::text::saturatingInt64(static_cast<double>(value)); }

}  // namespace

// Starts with a real size rule; as the builder also ignores a null one, a built configuration
// always has a rule to call.
FeedV2Config::FeedV2Config() : sizeSpec_(std::make_shared<const SizeSpec>(360.0f, 0.6f)) {}

std::int64_t FeedV2Config::SizeSpec::calcHeightPxForAspect(std::int64_t screenWidthPx, std::int64_t screenHeightPx,
                                                           float density, float aspectW, float aspectH) const {
    // One operation per statement: a fused multiply-add would round differently from the Android arithmetic.
    std::int64_t containerWidth = screenWidthPx;
    // Only exactly -1 selects the screen width. NaN compares unequal, takes the dp path and
    // becomes 0 pixels.
    if (containerWidthDp_ != matchParent) {
        const float scaled = containerWidthDp_ * density;
        containerWidth = feedV2Truncated(scaled + 0.5f);
    }
    // Written so that NaN, zero and negative widths all fail the comparison and use 0.01, avoiding
    // a division by zero.
    const float ratio = aspectH / (aspectW > 0.01f ? aspectW : 0.01f);
    const float aspectHeight = ratio * static_cast<float>(containerWidth);
    const std::int64_t aspect = feedV2Truncated(std::round(aspectHeight));
    // Truncated, whereas the aspect height is rounded.
    const std::int64_t largest = feedV2Truncated(static_cast<float>(screenHeightPx) * maxHeightRatioOfScreen_);
    const float minimum = density * 120.0f;
    const std::int64_t smallest = feedV2Truncated(minimum + 0.5f);
    // The limits can cross: 0.1 of 2340 is 234, below 360 for 120 dp at density 3. std::clamp
    // would be undefined there; this order yields 360.
    return std::max(std::min(aspect, largest), smallest);
}

FeedV2Config::Builder::Builder() = default;

FeedV2Config::Builder& FeedV2Config::Builder::setMaterialType(MaterialType type) {
    values_.materialType_ = type;
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setAspect(float width, float height) {
    values_.aspectW_ = width;
    values_.aspectH_ = height;
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setSizeSpec(std::shared_ptr<const SizeSpec> sizeSpec) {
    if (sizeSpec != nullptr) values_.sizeSpec_ = std::move(sizeSpec);
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::enableLazyImageLoad(bool enabled) {
    values_.enableLazyImageLoad_ = enabled;
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::enableVideoPreload(bool enabled) {
    values_.enableVideoPreload_ = enabled;
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::enableAutoPlay(bool enabled) {
    values_.enableAutoPlay_ = enabled;
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::enablePauseOnScroll(bool enabled) {
    values_.enablePauseOnScroll_ = enabled;
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setBrandName(std::string brandName) {
    // Taken by value and moved, so a temporary text is not copied.
    values_.brandName_ = std::move(brandName);
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setTitle(std::string title) {
    values_.title_ = std::move(title);
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setDescription(std::string description) {
    values_.descriptionText_ = std::move(description);
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setActionText(std::string actionText) {
    values_.actionText_ = std::move(actionText);
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setClickUrl(std::string clickUrl) {
    values_.clickUrl_ = std::move(clickUrl);
    return *this;
}

FeedV2Config::Builder& FeedV2Config::Builder::setActionUrl(std::string actionUrl) {
    values_.actionUrl_ = std::move(actionUrl);
    return *this;
}

std::shared_ptr<const FeedV2Config> FeedV2Config::Builder::build() const {
    return std::shared_ptr<const FeedV2Config>(new FeedV2Config(values_));
}

}  // namespace qor
