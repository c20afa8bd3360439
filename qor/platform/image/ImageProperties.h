// Internal: picture container types and orientations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qor/platform/image/ImageError.h"

namespace qor::platform::image {

enum class ImageType { jpeg, png, webp, gif };

// The platform's uniform type identifier of a container ("public.jpeg", "public.png", "org.webmproject.webp",
// "com.compuserve.gif").
std::string_view typeIdentifier(ImageType type);

// How stored pixels turn upright, numbered as EXIF numbers them (1 to 8).
enum class ImageOrientation : std::uint8_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

// Whether the orientation swaps width and height.
constexpr bool swapsAxes(ImageOrientation o) { return static_cast<int>(o) >= 5; }

// Decoding refuses pictures larger than this before allocating anything for their pixels.
inline constexpr int kMaxPixelsPerSide = 16384;
inline constexpr std::int64_t kMaxPixelCount = 100'000'000;

// What the container declares, read without decoding pixels.
struct ImageProperties {
    ImageType type = ImageType::png;
    int pixelWidth = 0;   // as stored
    int pixelHeight = 0;  // as stored
    std::size_t frameCount = 1;
    ImageOrientation orientation = ImageOrientation::up;

    // The size once the orientation is applied.
    int orientedWidth() const { return swapsAxes(orientation) ? pixelHeight : pixelWidth; }
    int orientedHeight() const { return swapsAxes(orientation) ? pixelWidth : pixelHeight; }

    bool operator==(const ImageProperties&) const = default;
};

// An error unless both sides are positive and within the caps. `what` names the picture in the message.
ImageResult<void> checkDeclaredSize(std::int64_t width, std::int64_t height, std::string_view what);

}  // namespace qor::platform::image
