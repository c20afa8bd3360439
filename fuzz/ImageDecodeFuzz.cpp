// Feeds arbitrary bytes to the image decoders' front door (JPEG, PNG including animated PNG, WebP including
// animations, GIF). Every outcome must be a clear error or a whole picture of the declared, upright size;
// thumbnails fit their bucket and never grow. Pictures declaring more than a few megapixels are only
// inspected, so each input stays quick.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/image/ImageSource.h"

using qor::fuzz::check;

namespace {

using qor::platform::image::Bitmap;
using qor::platform::image::ImageSource;

constexpr std::int64_t kDecodePixels = 1 << 20;
constexpr std::int64_t kThumbnailPixels = 1 << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto source = ImageSource::create(std::span<const std::uint8_t>(data, size));
    if (!source) {
        check(!source.error().message.empty());
        return 0;
    }
    const auto& p = source->properties();
    check(p.pixelWidth > 0 && p.pixelHeight > 0);
    check(p.pixelWidth <= qor::platform::image::kMaxPixelsPerSide &&
          p.pixelHeight <= qor::platform::image::kMaxPixelsPerSide);
    check(static_cast<std::int64_t>(p.pixelWidth) * p.pixelHeight <= qor::platform::image::kMaxPixelCount);
    check(p.frameCount >= 1);
    const std::string_view type = source->typeIdentifier();
    check(type == "public.jpeg" || type == "public.png" || type == "org.webmproject.webp" ||
          type == "com.compuserve.gif");

    const std::int64_t pixels = static_cast<std::int64_t>(p.pixelWidth) * p.pixelHeight;
    if (pixels > kThumbnailPixels) return 0;
    const auto thumb = source->thumbnail(48);
    if (thumb) {
        check(thumb->isValid());
        check(std::max(thumb->width, thumb->height) <= 48);
        check(thumb->width <= p.orientedWidth() && thumb->height <= p.orientedHeight());
    } else {
        check(!thumb.error().message.empty());
    }
    if (pixels > kDecodePixels) return 0;
    const auto full = source->decode();
    if (full) {
        check(full->isValid());
        check(full->width == p.orientedWidth() && full->height == p.orientedHeight());
        // The same bytes cannot be whole at one size and broken at another.
        check(thumb.has_value());
    } else {
        check(!full.error().message.empty());
        check(!thumb.has_value());
    }
    return 0;
}
