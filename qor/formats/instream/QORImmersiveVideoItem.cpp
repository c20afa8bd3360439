/*
 * Settles each page's id and checks a list of pages in order, stopping at the first problem and
 * naming the page by its key.
 */
#include "qor/formats/instream/QORImmersiveVideoItem.h"

#include <cmath>
#include <set>
#include <utility>

#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/text/Text.h"

namespace qor {

QORImmersiveVideoItem::QORImmersiveVideoItem(std::optional<std::string_view> givenId, QORVideoAdData data, bool loop)
    : videoData(std::move(data)), loopPlayback(loop) {
    // A given id of "  " trims to nothing and falls back to the bid id, just like a missing one.
    id = givenId ? platform::text::trimmed(*givenId) : std::string();
    if (id.empty()) id = platform::text::trimmed(videoData.bidId);
}

// Generated keys share one namespace with real ids: an item called "index-1" collides with an
// id-less item at position 1.
std::string immersiveItemKey(const QORImmersiveVideoItem& item, std::size_t position) {
    return item.id.empty() ? "index-" + std::to_string(position) : item.id;
}

std::optional<QORImmersiveVideoValidationError> validateItems(const std::vector<QORImmersiveVideoItem>& items) {
    using K = QORImmersiveVideoValidationError::Kind;
    if (items.empty()) return QORImmersiveVideoValidationError{K::emptyItems, {}};
    std::set<std::string> seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        std::string key = immersiveItemKey(item, i);
        if (!seen.insert(key).second) return QORImmersiveVideoValidationError{K::duplicateItemID, std::move(key)};
        if (!isSafeHTTPSURL(platform::text::trimmedView(item.videoData.videoAsset.url))) {
            return QORImmersiveVideoValidationError{K::invalidVideoURL, std::move(key)};
        }
        const auto& width = item.videoData.videoAsset.width;
        const auto& height = item.videoData.videoAsset.height;
        // An unknown or non-positive size passes unchecked.
        if (width && height && *width > 0 && *height > 0) {
            const double w = static_cast<double>(*width);
            const double h = static_cast<double>(*height);
            // The ratio may lie between about 0.478 and 0.647: 1080x1800 gives 0.6, 6.7 % off, and
            // passes; 1080x2340 gives 0.46, 18 % off, and is refused.
            if (*width >= *height || std::fabs(w / h - 0.5625) / 0.5625 > 0.15) {
                return QORImmersiveVideoValidationError{K::nonPortraitVideo, std::move(key)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace qor
