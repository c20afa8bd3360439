// Internal: PNG and animated PNG decoding through libpng.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageProperties.h"

namespace qor::platform::image {

// PNG through libpng. An animated PNG is recognised by its acTL chunk ahead of the image data; its frame count
// is the one acTL declares, and frame 0 is the default image. The stream must run to IEND with sound CRCs.
class PngDecoder {
public:
    static ImageResult<ImageProperties> inspect(std::span<const std::uint8_t> data);
    static ImageResult<Bitmap> decode(std::span<const std::uint8_t> data, int targetWidth, int targetHeight);
};

}  // namespace qor::platform::image
