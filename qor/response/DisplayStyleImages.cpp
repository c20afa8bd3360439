/*
 * Picks the image URLs a bid can offer for a display style by ruling out video and HTML bids
 * first, then filtering the image list in its own order.
 */
#include "qor/response/DisplayStyleImages.h"

#include <set>

#include "qor/platform/text/Text.h"
#include "qor/response/AdResponse.h"

namespace qor {

std::optional<std::vector<std::string>> selectImageURLs(QORSDKDisplayStyle style, const Bid& bid) {
    const auto needed = imageCount(style);
    if (!needed) return std::vector<std::string>();
    if (bid.video && bid.video->url && !platform::text::isBlank(*bid.video->url)) return std::nullopt;
    if (bid.htmlMraid && !platform::text::isBlank(*bid.htmlMraid)) return std::nullopt;

    std::vector<std::string> kept;
    std::set<std::string> taken;
    if (bid.images) {
        for (const auto& entry : *bid.images) {
            if (auto url = usableImageURL(entry, taken)) kept.push_back(std::move(*url));
        }
    }
    // Must run before the resize, which would otherwise pad a short list with empty strings.
    if (kept.size() < static_cast<std::size_t>(*needed)) return std::nullopt;
    kept.resize(static_cast<std::size_t>(*needed));
    return kept;
}

}  // namespace qor
