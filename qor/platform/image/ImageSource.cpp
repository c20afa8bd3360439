/*
 * Picks a decoder from the leading bytes, keeps the declared properties beside the shared bytes,
 * and later draws frame 0 at a requested size. Creation runs the chosen decoder's inspect and
 * stores the type it reports. decode and thumbnail both work out an upright size and hand it to
 * render, which switches on that type, checks the result and turns it upright. Running out of
 * memory while inspecting or rendering becomes a tooLarge error.
 */
#include "qor/platform/image/ImageSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qor/platform/image/ExifOrientation.h"
#include "qor/platform/image/GifDecoder.h"
#include "qor/platform/image/JpegDecoder.h"
#include "qor/platform/image/PngDecoder.h"
#include "qor/platform/image/WebPDecoder.h"

namespace qor::platform::image {

namespace {

// The length test comes first so that memcmp cannot read past short input. A literal prefix ends
// at its first zero byte, so a signature written as a plain literal must not contain one.
bool startsWith(std::span<const std::uint8_t> data, std::string_view prefix, std::size_t at = 0) {
    return data.size() >= at + prefix.size() && std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

ImageResult<ImageProperties> inspect(std::span<const std::uint8_t> data) {
    if (startsWith(data, "\xFF\xD8\xFF")) return JpegDecoder::inspect(data);
    if (startsWith(data, "\x89PNG\r\n\x1A\n")) return PngDecoder::inspect(data);
    if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a")) return GifDecoder::inspect(data);
    // RIFF also wraps other formats, so the form name at byte 8, after the tag and a four-byte
    // size, has to match too.
    if (startsWith(data, "RIFF") && startsWith(data, "WEBP", 8)) return WebPDecoder::inspect(data);
    return imageError(ImageError::Code::unsupportedFormat,
                      data.empty() ? "no bytes to decode" : "bytes are not JPEG, PNG, WebP or GIF");
}

}  // namespace

ImageResult<ImageSource> ImageSource::create(std::shared_ptr<const Bytes> bytes) {
    if (!bytes) return imageError(ImageError::Code::unsupportedFormat, "no bytes to decode");
    try {
        auto properties = inspect(*bytes);
        if (!properties) return std::unexpected(properties.error());
        return ImageSource(std::move(bytes), *properties);
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::Code::tooLarge, "not enough memory to read the image header");
    }
}

ImageResult<ImageSource> ImageSource::create(std::span<const std::uint8_t> bytes) {
    return create(std::make_shared<const Bytes>(bytes.begin(), bytes.end()));
}

ImageResult<Bitmap> ImageSource::decode() const {
    return render(properties_.orientedWidth(), properties_.orientedHeight());
}

ImageResult<Bitmap> ImageSource::thumbnail(int maxPixelSize) const {
    if (maxPixelSize <= 0) {
        return imageError(ImageError::Code::invalidArgument, "thumbnail size must be positive");
    }
    const std::int64_t w = properties_.orientedWidth(), h = properties_.orientedHeight();
    const std::int64_t longer = std::max(w, h);
    if (longer <= maxPixelSize) return render(static_cast<int>(w), static_cast<int>(h));
    // Adding half the divisor rounds to nearest: 540 x 960 at 320 gives (172800 + 480) / 960 =
    // 180. For 1000 x 3 at 100 the quotient is 0, which max raises to 1.
    const auto scaled = [&](std::int64_t side) {
        return static_cast<int>(std::max<std::int64_t>(1, (side * maxPixelSize + longer / 2) / longer));
    };
    return render(w >= h ? maxPixelSize : scaled(w), h > w ? maxPixelSize : scaled(h));
}

ImageResult<Bitmap> ImageSource::render(int uprightWidth, int uprightHeight) const {
    const bool swap = swapsAxes(properties_.orientation);
    // Decoders work in stored axes, so the upright size is swapped back for orientations 5 to 8. A
    // 32 x 16 picture with orientation 6 and a thumbnail size of 8 is upright 4 x 8, decoded as 8
    // x 4 and then turned.
    const int width = swap ? uprightHeight : uprightWidth;
    const int height = swap ? uprightWidth : uprightHeight;
    const std::span<const std::uint8_t> data(*bytes_);
    try {
        ImageResult<Bitmap> stored = [&]() -> ImageResult<Bitmap> {
            switch (properties_.type) {
                case ImageType::jpeg: return JpegDecoder::decode(data, width, height);
                case ImageType::png: return PngDecoder::decode(data, width, height);
                case ImageType::webp: return WebPDecoder::decode(data, properties_, width, height);
                case ImageType::gif: return GifDecoder::decode(data, width, height);
            }
            return imageError(ImageError::Code::unsupportedFormat, "unknown image type");
        }();
        if (!stored) return stored;
        if (!stored->isValid() || stored->width != width || stored->height != height) {
            return imageError(ImageError::Code::malformed, "decoder returned a picture of the wrong size");
        }
        return applyOrientation(std::move(*stored), properties_.orientation);
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::Code::tooLarge, "not enough memory to decode the image");
    }
}

}  // namespace qor::platform::image
