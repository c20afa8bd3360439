/*
 * Copies the displayed fields of a feed item and the layout inputs into one plain value with
 * defaulted equality, so that snapshots can be compared without going back to the item.
 */
#include "qor/formats/native/FeedViewFactory.h"

#include "qor/formats/native/FeedData.h"

namespace qor {

FeedViewFactory::FeedRenderSnapshot FeedViewFactory::createSnapshot(const FeedData& data, FeedAdStyle style,
                                                                    std::int64_t containerWidth,
                                                                    std::int64_t containerHeight) {
    // Designated initializers must follow the declaration order of both structs. A field added
    // there but not named here keeps its default, so comparisons would miss changes to it.
    return FeedRenderSnapshot{.data = FeedDataSnapshot{.adType = data.getAdType(),
                                                       .imageUrl = data.getImageUrl(),
                                                       .brand = data.getBrand(),
                                                       .title = data.getTitle(),
                                                       .description = data.getDescription(),
                                                       .ctaText = data.getCtaText()},
                              .style = style,
                              .containerWidth = containerWidth,
                              .containerHeight = containerHeight};
}

}  // namespace qor
