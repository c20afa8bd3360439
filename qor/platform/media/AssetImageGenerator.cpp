#include "qor/platform/media/AssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/platform/image/AreaResampler.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/ui/Image.h"

namespace qor::platform::media {

namespace {

// The still scaled down to fit `limit`; never enlarged.
std::shared_ptr<const ui::Image> fitted(const std::shared_ptr<const ui::Image>& still, ui::Size limit) {
    const int w = still->pixelWidth(), h = still->pixelHeight();
    double factor = 1;
    if (limit.width > 0 && w > 0) factor = std::min(factor, limit.width / w);
    if (limit.height > 0 && h > 0) factor = std::min(factor, limit.height / h);
    if (!(factor < 1)) return still;
    image::Bitmap source = image::Bitmap::ofSize(w, h);
    source.pixels = still->rgba();
    if (!source.isValid()) return still;
    const int fw = std::max(1, static_cast<int>(std::floor(w * factor)));
    const int fh = std::max(1, static_cast<int>(std::floor(h * factor)));
    return ui::Image::fromBitmap(image::AreaResampler::resample(source, fw, fh));
}

}  // namespace

AssetImageGenerator::AssetImageGenerator(URL url)
    : url_(std::move(url)), script_(MediaScriptRegistry::shared().scriptFor(url_)), decoder_(nullptr) {}

AssetImageGenerator::~AssetImageGenerator() { stop_.request_stop(); }

void AssetImageGenerator::cancelAllImageGeneration() { stop_.request_stop(); }

std::expected<std::shared_ptr<const ui::Image>, MediaError> AssetImageGenerator::copyImage(double atSeconds) const {
    std::shared_ptr<VideoDecoder> decoder;
    if (!script_) {
        std::lock_guard lock(mutex_);
        if (!opened_) {
            decoder_ = VideoDecoder::open(url_, stop_.get_token());
            opened_ = true;
        }
        if (!decoder_) return std::unexpected(decoder_.error());
        decoder = *decoder_;
    } else if (script_->failure) {
        return std::unexpected(MediaError{*script_->failure});
    }
    const double end = decoder ? decoder->durationSeconds() : script_->durationSeconds;
    const double slack = std::isfinite(toleranceAfter_) && toleranceAfter_ > 0 ? toleranceAfter_ : 0;
    const bool inside = std::isfinite(atSeconds) && atSeconds >= 0 && (!std::isfinite(end) || atSeconds <= end + slack);
    if (!inside) return std::unexpected(MediaError{cannotDecodeDescription});
    const auto still = decoder ? decoder->frameAt(atSeconds) : script_->stillImage;
    if (!still || !still->hasPixels()) return std::unexpected(MediaError{cannotDecodeDescription});
    return fitted(still, maximumSize_);
}

}  // namespace qor::platform::media
