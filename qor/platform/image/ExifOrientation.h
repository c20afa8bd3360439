// Internal: reads the EXIF orientation and turns a picture upright.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageProperties.h"

namespace qor::platform::image {

// The orientation tag (0x0112) of IFD0 in an EXIF block: the payload of a JPEG APP1 segment, starting with
// "Exif\0\0" and a TIFF header in either byte order. Anything unreadable, or a value outside 1 to 8, is `up`.
ImageOrientation readExifOrientation(std::span<const std::uint8_t> app1);

// The bitmap turned upright: `right` turns it a quarter clockwise, `left` a quarter counter-clockwise, the
// mirrored ones flip as EXIF defines. `up` hands the bitmap back untouched.
Bitmap applyOrientation(Bitmap bitmap, ImageOrientation orientation);

}  // namespace qor::platform::image
