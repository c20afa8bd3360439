// Internal: one feed item as the host fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/display/QORAdDisplayModel.h"

namespace qor {

// One feed item as the host fills it, with setters that return the item so calls chain. An absent text is stored
// as an empty one; numbers are stored as given (adType is meant to be TYPE_IMAGE or TYPE_VIDEO, nothing checks).
class FeedData {
public:
    static constexpr std::int64_t TYPE_IMAGE = 1;
    static constexpr std::int64_t TYPE_VIDEO = 2;

    FeedData() = default;

    std::int64_t getAdType() const { return adType_; }
    FeedData& setAdType(std::int64_t adType);
    const std::string& getImageUrl() const { return imageUrl_; }
    FeedData& setImageUrl(std::optional<std::string> imageUrl);
    std::int64_t getImageWidth() const { return imageWidth_; }
    FeedData& setImageWidth(std::int64_t width);
    std::int64_t getImageHeight() const { return imageHeight_; }
    FeedData& setImageHeight(std::int64_t height);
    const std::string& getBrand() const { return brand_; }
    FeedData& setBrand(std::optional<std::string> brand);
    const std::string& getTitle() const { return title_; }
    FeedData& setTitle(std::optional<std::string> title);
    const std::string& getDescription() const { return descriptionText_; }
    FeedData& setDescription(std::optional<std::string> description);
    const std::string& getCtaText() const { return ctaText_; }
    FeedData& setCtaText(std::optional<std::string> ctaText);

    // The item as the SDK's native data: its title, description and image (one asset when there is an image URL,
    // sizes only when above 0), its call to action or "立即查看", the label "广告", and no tracking URLs. The ad
    // type and brand are not carried.
    QORNativeAdData toNativeData() const;

private:
    std::int64_t adType_ = TYPE_IMAGE;
    std::string imageUrl_;
    std::int64_t imageWidth_ = 0;
    std::int64_t imageHeight_ = 0;
    std::string brand_;
    std::string title_;
    std::string descriptionText_;
    std::string ctaText_;
};

}  // namespace qor
