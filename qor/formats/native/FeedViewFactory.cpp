#include "qor/formats/native/FeedViewFactory.h"

#include "qor/formats/native/FeedData.h"

namespace qor {

FeedViewFactory::FeedRenderSnapshot FeedViewFactory::createSnapshot(const FeedData& data, FeedAdStyle style,
                                                                    std::int64_t containerWidth,
                                                                    std::int64_t containerHeight) {
    return FeedRenderSnapshot{FeedDataSnapshot{data.getAdType(), data.getImageUrl(), data.getBrand(), data.getTitle(),
                                               data.getDescription(), data.getCtaText()},
                              style, containerWidth, containerHeight};
}

}  // namespace qor
