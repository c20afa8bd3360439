/*
 * Stores what the host sets and turns it into the SDK's native data on request. Each
 * toNativeData() call builds a new object from the current fields, so later setter calls do not
 * change one already made.
 */
#include "qor/formats/native/FeedData.h"

#include <utility>

namespace qor {

FeedData& FeedData::setAdType(std::int64_t adType) {
    adType_ = adType;
    return *this;
}

FeedData& FeedData::setImageUrl(std::optional<std::string> imageUrl) {
    // An absent value clears an earlier one instead of keeping it; the other text setters do the
    // same.
    imageUrl_ = std::move(imageUrl).value_or("");
    return *this;
}

FeedData& FeedData::setImageWidth(std::int64_t width) {
    imageWidth_ = width;
    return *this;
}

FeedData& FeedData::setImageHeight(std::int64_t height) {
    imageHeight_ = height;
    return *this;
}

FeedData& FeedData::setBrand(std::optional<std::string> brand) {
    brand_ = std::move(brand).value_or("");
    return *this;
}

FeedData& FeedData::setTitle(std::optional<std::string> title) {
    title_ = std::move(title).value_or("");
    return *this;
}

FeedData& FeedData::setDescription(std::optional<std::string> description) {
    descriptionText_ = std::move(description).value_or("");
    return *this;
}

FeedData& FeedData::setCtaText(std::optional<std::string> ctaText) {
    ctaText_ = std::move(ctaText).value_or("");
    return *this;
}

QORNativeAdData FeedData::toNativeData() const {
    QORNativeAdData data;
    data.title = title_;
    data.descriptionText = descriptionText_;
    data.mainImageURL = imageUrl_;
    if (!imageUrl_.empty()) {
        QORImageAssetModel asset;
        asset.url = imageUrl_;
        // A size of 0 or below leaves the asset's own default: 640 by 0 sets the width alone.
        if (imageWidth_ > 0) asset.width = imageWidth_;
        if (imageHeight_ > 0) asset.height = imageHeight_;
        data.imageAssets.push_back(std::move(asset));
    }
    // Only an empty text gets the default; a single space is kept as given.
    data.callToAction = ctaText_.empty() ? "立即查看" : ctaText_;
    data.adLabel = "广告";
    return data;
}

}  // namespace qor
