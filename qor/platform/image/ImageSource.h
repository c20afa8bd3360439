// Internal: encoded picture bytes and what their container declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "qor/platform/Bytes.h"
#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageError.h"
#include "qor/platform/image/ImageProperties.h"

namespace qor::platform::image {

// Encoded picture bytes with what their container declares: JPEG, PNG (animated PNG included), WebP (still
// or animated) or GIF. Making a source reads headers only; pixels are decoded on request, always frame 0,
// with the EXIF orientation applied. Pictures beyond kMaxPixelsPerSide or kMaxPixelCount are refused before
// anything is allocated for their pixels; malformed or truncated data is an error, never a partial picture.
// A source is immutable and may be used from any thread.
class ImageSource {
public:
    static ImageResult<ImageSource> create(std::shared_ptr<const Bytes> bytes);
    // Copies the bytes.
    static ImageResult<ImageSource> create(std::span<const std::uint8_t> bytes);

    const ImageProperties& properties() const { return properties_; }
    ImageType type() const { return properties_.type; }
    std::string_view typeIdentifier() const { return image::typeIdentifier(properties_.type); }
    std::size_t frameCount() const { return properties_.frameCount; }
    // As stored; the upright size is properties().orientedWidth() / orientedHeight().
    int pixelWidth() const { return properties_.pixelWidth; }
    int pixelHeight() const { return properties_.pixelHeight; }
    ImageOrientation orientation() const { return properties_.orientation; }

    // Frame 0, upright, at full size.
    ImageResult<Bitmap> decode() const;
    // Frame 0, upright, shrunk so that its longer side is at most `maxPixelSize` (never enlarged), keeping the
    // aspect ratio (the shorter side rounds to nearest, at least 1). `maxPixelSize` must be positive.
    ImageResult<Bitmap> thumbnail(int maxPixelSize) const;

private:
    ImageSource(std::shared_ptr<const Bytes> bytes, ImageProperties properties)
        : bytes_(std::move(bytes)), properties_(properties) {}
    ImageResult<Bitmap> render(int uprightWidth, int uprightHeight) const;

    std::shared_ptr<const Bytes> bytes_;
    ImageProperties properties_;
};

}  // namespace qor::platform::image
