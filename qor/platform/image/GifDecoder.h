// Internal: GIF decoding through giflib.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageProperties.h"

namespace qor::platform::image {

// GIF through giflib. The frame count is the number of image descriptors; the stream must reach its trailer.
// Frame 0 is drawn on a transparent canvas of the logical screen's size (or the first frame's extent when the
// screen declares none); pixels outside the canvas are clipped.
class GifDecoder {
public:
    static ImageResult<ImageProperties> inspect(std::span<const std::uint8_t> data);
    static ImageResult<Bitmap> decode(std::span<const std::uint8_t> data, int targetWidth, int targetHeight);
};

}  // namespace qor::platform::image
