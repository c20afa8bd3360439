// Internal: JPEG decoding through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageProperties.h"

namespace qor::platform::image {

// JPEG through libjpeg-turbo. Premature end of data and corrupt entropy data are errors, never a picture
// padded with grey.
class JpegDecoder {
public:
    static ImageResult<ImageProperties> inspect(std::span<const std::uint8_t> data);
    // The picture as stored (orientation not applied), at targetWidth × targetHeight (≤ the stored size);
    // shrinks in the DCT where it can, then by area averaging.
    static ImageResult<Bitmap> decode(std::span<const std::uint8_t> data, int targetWidth, int targetHeight);
};

}  // namespace qor::platform::image
