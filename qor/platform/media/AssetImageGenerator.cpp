#include "qor/platform/media/AssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/Image.h"

namespace qor::platform::media {

namespace {

// The still scaled down (nearest pixel) to fit `limit`; never enlarged.
std::shared_ptr<const ui::Image> fitted(const std::shared_ptr<const ui::Image>& image, ui::Size limit) {
    const int w = image->pixelWidth(), h = image->pixelHeight();
    double factor = 1;
    if (limit.width > 0 && w > 0) factor = std::min(factor, limit.width / w);
    if (limit.height > 0 && h > 0) factor = std::min(factor, limit.height / h);
    if (!(factor < 1)) return image;
    const int fw = std::max(1, static_cast<int>(std::floor(w * factor)));
    const int fh = std::max(1, static_cast<int>(std::floor(h * factor)));
    const auto& src = image->rgba();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4);
    for (int y = 0; y < fh; ++y) {
        const int sy = std::min(h - 1, static_cast<int>((y + 0.5) * h / fh));
        for (int x = 0; x < fw; ++x) {
            const int sx = std::min(w - 1, static_cast<int>((x + 0.5) * w / fw));
            const std::size_t from = (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * static_cast<std::size_t>(fw) + static_cast<std::size_t>(x)) * 4;
            std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(from), 4, out.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return ui::Image::fromPixels(fw, fh, std::move(out));
}

}  // namespace

AssetImageGenerator::AssetImageGenerator(URL url)
    : url_(std::move(url)), script_(MediaScriptRegistry::shared().scriptFor(url_)) {}

std::expected<std::shared_ptr<const ui::Image>, MediaError> AssetImageGenerator::copyImage(double atSeconds) const {
    if (script_.failure) return std::unexpected(MediaError{*script_.failure});
    const double end = script_.durationSeconds;
    const double slack = std::isfinite(toleranceAfter_) && toleranceAfter_ > 0 ? toleranceAfter_ : 0;
    const bool inside = std::isfinite(atSeconds) && atSeconds >= 0 && (!std::isfinite(end) || atSeconds <= end + slack);
    const auto& still = script_.stillImage;
    if (!inside || !still || !still->hasPixels()) return std::unexpected(MediaError{cannotDecodeDescription});
    return fitted(still, maximumSize_);
}

}  // namespace qor::platform::media
