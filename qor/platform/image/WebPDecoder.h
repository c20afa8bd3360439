// Internal: WebP decoding through libwebp.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageProperties.h"

namespace qor::platform::image {

// WebP through libwebp and its demuxer: still pictures, lossy or lossless, and animations (frame 0 is the
// first frame composed on the canvas). The RIFF container must be complete.
class WebPDecoder {
public:
    static ImageResult<ImageProperties> inspect(std::span<const std::uint8_t> data);
    static ImageResult<Bitmap> decode(std::span<const std::uint8_t> data, const ImageProperties& properties,
                                      int targetWidth, int targetHeight);
};

}  // namespace qor::platform::image
