// Internal: a host's feed layout settings and their builder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qor/formats/native/FeedAdStyle.h"

namespace qor {

// A host's feed layout settings, made only by FeedAdConfig::Builder and never changed afterwards. The style, the
// width range and maximum height, the aspect ratio, the left and right paddings and the landscape width ratio
// steer FeedStyleMatcher; the other settings are carried for the host and returned as they were given. Lengths
// are in whatever unit the host measures its screen in.
class FeedAdConfig {
public:
    class Builder;

    FeedAdStyle getFeedAdStyle() const { return feedAdStyle_; }
    const std::string& getStyleDirection() const { return styleDirection_; }
    std::int64_t getMinContainerWidth() const { return minContainerWidth_; }
    std::int64_t getMaxContainerWidth() const { return maxContainerWidth_; }
    std::int64_t getMaxContainerHeight() const { return maxContainerHeight_; }
    // Width over height.
    double getAspectRatio() const { return aspectRatio_; }
    std::int64_t getPaddingLeft() const { return paddingLeft_; }
    std::int64_t getPaddingTop() const { return paddingTop_; }
    std::int64_t getPaddingRight() const { return paddingRight_; }
    std::int64_t getPaddingBottom() const { return paddingBottom_; }
    std::int64_t getCornerRadius() const { return cornerRadius_; }
    bool isLazyLoadEnabled() const { return lazyLoadEnabled_; }
    float getLazyLoadThreshold() const { return lazyLoadThreshold_; }
    std::int64_t getLazyLoadDelay() const { return lazyLoadDelay_; }
    float getImageLoadTimeout() const { return imageLoadTimeout_; }
    std::int64_t getImageCornerRadius() const { return imageCornerRadius_; }
    float getLandscapeWidthRatio() const { return landscapeWidthRatio_; }

private:
    FeedAdConfig() = default;

    FeedAdStyle feedAdStyle_ = FeedAdStyle::auto_;
    std::string styleDirection_ = "auto";
    std::int64_t minContainerWidth_ = 320;
    std::int64_t maxContainerWidth_ = 1980;
    std::int64_t maxContainerHeight_ = 800;
    double aspectRatio_ = 16.0 / 9.0;
    std::int64_t paddingLeft_ = 0;
    std::int64_t paddingTop_ = 0;
    std::int64_t paddingRight_ = 0;
    std::int64_t paddingBottom_ = 0;
    std::int64_t cornerRadius_ = 0;
    bool lazyLoadEnabled_ = false;
    float lazyLoadThreshold_ = 0.5f;
    std::int64_t lazyLoadDelay_ = 100;
    float imageLoadTimeout_ = 1.5f;
    std::int64_t imageCornerRadius_ = 8;
    float landscapeWidthRatio_ = 0.6f;
};

// Collects the settings, starting from the defaults; every setter returns the builder itself so calls chain.
//
//     auto config = FeedAdConfig::Builder().setFeedAdStyle(FeedAdStyle::fourImgGrid).setPadding(16, 0, 16, 0).build();
class FeedAdConfig::Builder {
public:
    Builder() = default;

    Builder& setFeedAdStyle(FeedAdStyle style);
    Builder& setStyleDirection(std::string direction);
    // Stored as given; a minimum above the maximum wins when the matcher clamps.
    Builder& setContainerWidthRange(std::int64_t min, std::int64_t max);
    Builder& setMaxContainerHeight(std::int64_t height);
    // Kept only when above 0: zero, a negative ratio and NaN leave the previous one.
    Builder& setAspectRatio(double ratio);
    Builder& setPadding(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
    Builder& setCornerRadius(std::int64_t radius);
    Builder& setLazyLoad(bool enabled, float threshold, std::int64_t delay);
    Builder& setImageLoadTimeout(float timeout);
    Builder& setImageCornerRadius(std::int64_t radius);
    Builder& setLandscapeWidthRatio(float ratio);

    // A new configuration holding a copy of the settings; later setter calls do not reach it.
    std::shared_ptr<const FeedAdConfig> build() const;

private:
    FeedAdConfig values_;
};

}  // namespace qor
