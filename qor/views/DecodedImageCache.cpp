/*
 * Keeps decoded pictures in a cost-limited memory cache, one entry per key, together with the
 * variants made from each. Lookups and keepDerived go through changeObject, whose closure works on
 * the entry and returns the bytes to add to its cost. A caller stores a picture with setImage,
 * asks derived for a variant and, when there is none, makes it and passes it to keepDerived, using
 * the answer in place of its own.
 */
#include "qor/views/DecodedImageCache.h"

#include <algorithm>

#include "qor/platform/ui/Image.h"

namespace qor {

using platform::ui::Image;

DecodedImageCache& DecodedImageCache::shared() {
    // Never destroyed: views release their pictures from any thread until the process ends.
    static auto* cache = new DecodedImageCache();
    return *cache;
}

DecodedImageCache::DecodedImageCache(std::size_t countLimit, std::size_t costLimit) : cache_(countLimit, costLimit) {}

std::shared_ptr<const Image> DecodedImageCache::image(const std::string& key) {
    std::shared_ptr<const Image> found;
    cache_.changeObject(key, [&](const Entry& entry) {
        // Sharing ownership keeps the picture alive for the caller even after its entry has left
        // the cache.
        found = entry.image;
        return std::size_t{0};
    });
    return found;
}

void DecodedImageCache::setImage(const std::string& key, std::shared_ptr<const Image> image) {
    if (!image) return;
    // Measured before the move below, which leaves `image` null.
    const std::size_t cost = costOf(*image);
    cache_.setObject(key, Entry{std::move(image), {}}, cost);
}

std::shared_ptr<const Image> DecodedImageCache::derived(const std::string& key, const Image& source,
                                                        std::string_view variant) {
    std::shared_ptr<const Image> found;
    cache_.changeObject(key, [&](const Entry& entry) {
        // Compares addresses, not contents, so a second decode of the same URL does not match.
        if (entry.image.get() == &source) {
            for (const auto& [name, made] : entry.derived) {
                if (name == variant) found = made;
            }
        }
        return std::size_t{0};
    });
    return found;
}

std::shared_ptr<const Image> DecodedImageCache::keepDerived(const std::string& key, const Image& source,
                                                            std::string_view variant,
                                                            std::shared_ptr<const Image> made) {
    if (!made) return made;
    // Stays the answer when the closure finds another picture under `key`.
    std::shared_ptr<const Image> answer = made;
    cache_.changeObject(key, [&](Entry& entry) -> std::size_t {
        if (entry.image.get() != &source) return 0;
        for (const auto& [name, kept] : entry.derived) {
            if (name == variant) {
                answer = kept;
                return 0;
            }
        }
        entry.derived.emplace_back(std::string(variant), made);
        // Only the addition is returned: a 10 by 10 variant adds 400 to its picture's 400, making
        // 800.
        return costOf(*made);
    });
    return answer;
}

void DecodedImageCache::removeAll() { cache_.removeAllObjects(); }

std::size_t DecodedImageCache::count() const { return cache_.count(); }

std::size_t DecodedImageCache::totalCost() const { return cache_.totalCost(); }

std::size_t DecodedImageCache::costOf(const Image& image) {
    // Negative sizes become 0 before the cast, which would otherwise wrap them to huge values.
    const std::size_t bytes = static_cast<std::size_t>(std::max(image.pixelWidth(), 0)) * 4 *
                              static_cast<std::size_t>(std::max(image.pixelHeight(), 0));
    return bytes > 0 ? bytes : 1;
}

}  // namespace qor
