/*
 * The setters write into the one FeedAdConfig the builder holds, so a field that is not set keeps
 * its default and a repeated call replaces the earlier value. build() copies that object out,
 * which leaves the builder free to be changed and built again. The aspect ratio is the one value
 * checked on the way in.
 */
#include "qor/formats/native/FeedAdConfig.h"

#include <utility>

namespace qor {

FeedAdConfig::Builder& FeedAdConfig::Builder::setFeedAdStyle(FeedAdStyle style) {
    values_.feedAdStyle_ = style;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setStyleDirection(std::string direction) {
    values_.styleDirection_ = std::move(direction);
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setContainerWidthRange(std::int64_t min, std::int64_t max) {
    values_.minContainerWidth_ = min;
    values_.maxContainerWidth_ = max;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setMaxContainerHeight(std::int64_t height) {
    values_.maxContainerHeight_ = height;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setAspectRatio(double ratio) {
    // Written so that NaN fails the comparison; turned round into an early return on ratio <= 0,
    // it would let NaN through. A ratio of 0 on a fresh builder leaves 16:9, and after
    // setAspectRatio(1.5) it leaves 1.5.
    if (ratio > 0) values_.aspectRatio_ = ratio;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setPadding(std::int64_t left, std::int64_t top, std::int64_t right,
                                                         std::int64_t bottom) {
    values_.paddingLeft_ = left;
    values_.paddingTop_ = top;
    values_.paddingRight_ = right;
    values_.paddingBottom_ = bottom;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setCornerRadius(std::int64_t radius) {
    values_.cornerRadius_ = radius;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setLazyLoad(bool enabled, float threshold, std::int64_t delay) {
    values_.lazyLoadEnabled_ = enabled;
    values_.lazyLoadThreshold_ = threshold;
    values_.lazyLoadDelay_ = delay;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setImageLoadTimeout(float timeout) {
    values_.imageLoadTimeout_ = timeout;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setImageCornerRadius(std::int64_t radius) {
    values_.imageCornerRadius_ = radius;
    return *this;
}

FeedAdConfig::Builder& FeedAdConfig::Builder::setLandscapeWidthRatio(float ratio) {
    values_.landscapeWidthRatio_ = ratio;
    return *this;
}

std::shared_ptr<const FeedAdConfig> FeedAdConfig::Builder::build() const {
    // The whole object is copied, string included, so two calls give two independent
    // configurations.
    return std::shared_ptr<const FeedAdConfig>(new FeedAdConfig(values_));
}

}  // namespace qor
