// Internal: decoded pictures and what is made from them, by view cache key.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/platform/image/MemoryCache.h"

namespace qor {

namespace platform::ui {
class Image;
}

// Decoded pictures by QORAdImageView::cacheKey (URL and pixel bucket), and beside each the pictures made from it
// (a blurred backdrop), so that what a view shows again is neither decoded nor made again. What is kept beside a
// picture counts against the cost limit with it and leaves with it. Cost: the pixel bytes. Any thread.
class DecodedImageCache {
public:
    static constexpr std::size_t defaultCountLimit = 80;
    static constexpr std::size_t defaultCostLimit = 33'554'432;

    // The process-wide cache the SDK's image views share.
    static DecodedImageCache& shared();

    DecodedImageCache(std::size_t countLimit = defaultCountLimit, std::size_t costLimit = defaultCostLimit);
    DecodedImageCache(const DecodedImageCache&) = delete;
    DecodedImageCache& operator=(const DecodedImageCache&) = delete;

    std::shared_ptr<const platform::ui::Image> image(const std::string& key);
    // Replaces what was under `key`, and what was kept beside it.
    void setImage(const std::string& key, std::shared_ptr<const platform::ui::Image> image);

    // What was kept under `variant` beside `source`; none when nothing was, or when `source` is not (or no longer)
    // the picture under `key`.
    std::shared_ptr<const platform::ui::Image> derived(const std::string& key, const platform::ui::Image& source,
                                                       std::string_view variant);
    // Keeps `made` beside `source` and answers it; when another was kept there first, answers that one. When
    // `source` is no longer the picture under `key`, keeps nothing and answers `made`.
    std::shared_ptr<const platform::ui::Image> keepDerived(const std::string& key, const platform::ui::Image& source,
                                                           std::string_view variant,
                                                           std::shared_ptr<const platform::ui::Image> made);

    // Empties the cache, as memory pressure would.
    void removeAll();
    std::size_t count() const;
    std::size_t totalCost() const;

    static std::size_t costOf(const platform::ui::Image& image);

private:
    struct Entry {
        std::shared_ptr<const platform::ui::Image> image;
        std::vector<std::pair<std::string, std::shared_ptr<const platform::ui::Image>>> derived;
    };
    platform::image::MemoryCache<std::string, Entry> cache_;
};

}  // namespace qor
