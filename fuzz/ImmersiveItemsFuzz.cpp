// Immersive items from fuzzed URLs, ids and video sizes through validateItems, and the pager's content-area
// arithmetic over fuzzed bounds and safe-area insets.
//
// Checks: an accepted list is non-empty, has distinct keys, every URL a safe https URL once trimmed and every
// known size portrait within 15 % of 9:16; a refusal names an item key of the list (or none for an empty list).
// A content area over a positive finite area is 9:16 up to the outward rounding, whole points, inside the area
// rounded outward, and centred on it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/formats/instream/QORImmersiveVideoItem.h"
#include "qor/formats/instream/QORImmersiveVideoView.h"
#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/text/Text.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

using qor::fuzz::check;

namespace {

struct ItemsReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text() {
        const std::size_t n = std::min<std::size_t>(byte() % 64, size - std::min(at, size));
        std::string t(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return t;
    }
    std::optional<std::int64_t> dimension() {
        const std::uint8_t kind = byte() % 4;
        if (kind == 0) return std::nullopt;
        // High byte first: the operands of | are read in no fixed order.
        const std::int64_t high = byte();
        const std::int64_t value = high << 8 | byte();
        return kind == 1 ? -value : value;
    }
    double real() {
        double value = 0;
        if (size - std::min(at, size) >= sizeof value) {
            std::memcpy(&value, data + at, sizeof value);
            at += sizeof value;
        }
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ItemsReader in{data, size};
    static const qor::QORVideoAdData base = [] {
        qor::Bid bid = qor::Bid::make({.id = "b",
                                       .impid = "i",
                                       .title = "t",
                                       .desc = "d",
                                       .video = qor::VideoAsset{.url = "https://v.example.com/a.mp4"}});
        return *qor::QORVideoDisplayModelMapper::map(bid, qor::QORVideoPlaybackConfig{}, std::nullopt);
    }();

    std::vector<qor::QORImmersiveVideoItem> items;
    const int count = in.byte() % 6;
    for (int i = 0; i < count; ++i) {
        qor::QORVideoAdData ad = base;
        ad.bidId = in.text();
        ad.videoAsset.url = (in.byte() % 2) ? "https://v.example.com/" + in.text() : in.text();
        ad.videoAsset.width = in.dimension();
        ad.videoAsset.height = in.dimension();
        const std::uint8_t idKind = in.byte() % 3;
        std::optional<std::string> id;
        if (idKind == 1) id = in.text();
        if (idKind == 2) id = "k" + std::to_string(in.byte() % 3);
        items.emplace_back(id, ad, false);
        check(items.back().id == qor::platform::text::trimmed(items.back().id));
    }

    const auto error = qor::validateItems(items);
    if (items.empty()) {
        check(error && error->kind == qor::QORImmersiveVideoValidationError::Kind::emptyItems);
    } else if (!error) {
        std::set<std::string> keys;
        for (std::size_t i = 0; i < items.size(); ++i) {
            check(keys.insert(qor::immersiveItemKey(items[i], i)).second);
            check(qor::isSafeHTTPSURL(qor::platform::text::trimmed(items[i].videoData.videoAsset.url)));
            const auto& w = items[i].videoData.videoAsset.width;
            const auto& h = items[i].videoData.videoAsset.height;
            if (w && h && *w > 0 && *h > 0) {
                const double ratio = static_cast<double>(*w) / static_cast<double>(*h);
                check(ratio >= 0.478 && ratio <= 0.647);
            }
        }
    } else {
        bool named = false;
        for (std::size_t i = 0; i < items.size(); ++i)
            named = named || qor::immersiveItemKey(items[i], i) == error->key;
        check(named);
    }

    const qor::platform::ui::Rect bounds{in.real(), in.real(), in.real(), in.real()};
    const qor::platform::ui::EdgeInsets insets{in.real(), in.real(), in.real(), in.real()};
    const auto frame = qor::QORImmersiveVideoView::contentFrame(bounds, insets);
    const double areaX = bounds.origin.x + insets.left;
    const double areaY = bounds.origin.y + insets.top;
    const double areaW = bounds.size.width - insets.left - insets.right;
    const double areaH = bounds.size.height - insets.top - insets.bottom;
    const bool sane = std::isfinite(areaX) && std::isfinite(areaY) && areaW > 0 && areaH > 0 && areaW < 1e7 &&
                      areaH < 1e7 && std::fabs(areaX) < 1e7 && std::fabs(areaY) < 1e7;
    if (sane) {
        const double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
        check(x == std::floor(x) && y == std::floor(y) && w == std::floor(w) && h == std::floor(h));
        check(x >= std::floor(areaX) && y >= std::floor(areaY));
        check(x + w <= std::ceil(areaX + areaW) + 1 && y + h <= std::ceil(areaY + areaH) + 1);
        // Sizes below the precision of the coordinates may round away.
        const double slackX = 1e-9 * (std::fabs(areaX) + areaW + 1);
        const double slackY = 1e-9 * (std::fabs(areaY) + areaH + 1);
        const double exactW = std::min(areaW, areaH * 9 / 16);
        check(w >= exactW - 1e-6 * exactW - slackX && w <= exactW + 2 + 1e-6 * exactW);
        check(h >= exactW * 16 / 9 - 1e-6 * areaH - slackY && h <= exactW * 16 / 9 + 2 + 1e-6 * areaH);
        check(std::fabs((x + w / 2) - (areaX + areaW / 2)) <= 1 + 1e-6 * (std::fabs(areaX) + areaW));
        check(std::fabs((y + h / 2) - (areaY + areaH / 2)) <= 1 + 1e-6 * (std::fabs(areaY) + areaH));
    }
    return 0;
}
