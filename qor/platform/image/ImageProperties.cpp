/*
 * Maps container types to the platform's type identifier strings, and turns a declared picture
 * size into success or an ImageError quoting that size.
 */
#include "qor/platform/image/ImageProperties.h"

#include <string>

namespace qor::platform::image {

std::string_view typeIdentifier(ImageType type) {
    switch (type) {
        case ImageType::jpeg: return "public.jpeg";
        case ImageType::png: return "public.png";
        case ImageType::webp: return "org.webmproject.webp";
        case ImageType::gif: return "com.compuserve.gif";
    }
    return "public.image";
}

ImageResult<void> checkDeclaredSize(std::int64_t width, std::int64_t height, std::string_view what) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) {
        return imageError(ImageError::Code::malformed, std::string(what) + " declares an empty size " + size);
    }
    // The sides are tested before the product, so it is formed from sides of at most 16384 and
    // cannot overflow. 10000 x 10001 passes both side tests, but its 100,010,000 pixels are
    // refused.
    if (width > kMaxPixelsPerSide || height > kMaxPixelsPerSide || width * height > kMaxPixelCount) {
        return imageError(ImageError::Code::tooLarge,
                          std::string(what) + " declares " + size + " pixels, more than the decoder accepts");
    }
    return {};
}

}  // namespace qor::platform::image
