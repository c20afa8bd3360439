// Internal: pictures made on the spot for tests, benchmarks and fuzz seeds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/image/Bitmap.h"

// Pictures made on the spot with the codec libraries' own encoders, for tests, benchmarks and fuzz seeds.
namespace qor::testkit::ImageFixtures {

using qor::platform::Bytes;
using qor::platform::image::Bitmap;
using Rgba = std::array<std::uint8_t, 4>;

// A picture split into four blocks: top left, top right, bottom left, bottom right.
Bitmap quadrants(int width, int height, Rgba topLeft, Rgba topRight, Rgba bottomLeft, Rgba bottomRight);
// One colour throughout.
Bitmap solid(int width, int height, Rgba color);
// Smooth colour ramps with some fine detail, like a photo compresses.
Bitmap photoLike(int width, int height);

struct JpegOptions {
    int quality = 92;
    bool progressive = false;
    // Progressive with one scan per coefficient and bit (about 760 scans for colour).
    bool scanPerCoefficientBit = false;
    bool grayscale = false;
    // Adobe CMYK (stored inverted, as Adobe writes it), made from the RGB with no black.
    bool cmyk = false;
    // With `cmyk`: no Adobe marker, so the ink values are stored as they are.
    bool plainCmyk = false;
    // An EXIF block (APP1) with this orientation tag, 1 to 8, in big-endian ("MM") or little-endian order.
    std::optional<int> exifOrientation;
    bool exifBigEndian = true;
};
Bytes jpeg(const Bitmap& picture, const JpegOptions& options = {});

struct PngOptions {
    bool interlaced = false;
};
Bytes png(const Bitmap& picture, const PngOptions& options = {});
// A palette PNG whose palette entry 0 is fully transparent; pixels are palette indexes into `palette`.
Bytes palettePng(int width, int height, const std::vector<std::uint8_t>& indexes, const std::vector<Rgba>& palette);
// An animated PNG: the first picture is the default image and frame 0, the rest follow as fdAT frames.
Bytes apng(const std::vector<Bitmap>& frames);

Bytes webp(const Bitmap& picture, bool lossless = false);
Bytes animatedWebp(const std::vector<Bitmap>& frames);

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;  // width × height palette indexes
    std::optional<int> transparentIndex;
    bool interlaced = false;
};
// A GIF with a global palette (at most 256 colours) of the given screen size.
Bytes gif(int screenWidth, int screenHeight, const std::vector<Rgba>& palette, const std::vector<GifFrame>& frames);

}  // namespace qor::testkit::ImageFixtures
