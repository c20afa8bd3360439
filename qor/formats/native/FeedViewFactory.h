// Internal: snapshots of a feed item with its layout, for the host's view code.
#pragma once

#include <cstdint>
#include <string>

#include "qor/formats/native/FeedAdStyle.h"

namespace qor {

class FeedData;

// Snapshots of a feed item with its layout, the value a host's view code renders from and compares to tell
// whether a cell must be redrawn.
class FeedViewFactory {
public:
    struct FeedDataSnapshot {
        std::int64_t adType = 0;
        std::string imageUrl;
        std::string brand;
        std::string title;
        std::string description;
        std::string ctaText;

        bool operator==(const FeedDataSnapshot&) const = default;
    };

    struct FeedRenderSnapshot {
        FeedDataSnapshot data;
        FeedAdStyle style = FeedAdStyle::auto_;
        std::int64_t containerWidth = 0;
        std::int64_t containerHeight = 0;

        bool operator==(const FeedRenderSnapshot&) const = default;
    };

    FeedViewFactory() = delete;

    // Copies the item's type and texts (not its image size) and takes the style and size as given; later changes
    // to the item do not reach the snapshot.
    static FeedRenderSnapshot createSnapshot(const FeedData& data, FeedAdStyle style, std::int64_t containerWidth,
                                             std::int64_t containerHeight);
};

}  // namespace qor
