/*
 * Compares two bitmaps pixel by pixel, draws the differences for the eye, and reads and writes
 * pictures as PNG. For pictures of one size, comparePictures and sideBySide use the same test, the
 * largest channel difference over white against the tolerance, so the magenta pixels drawn are the
 * ones counted. The pointer steps rely on four bytes per pixel.
 */
#include "demo/PictureCheck.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "qor/platform/image/PngDecoder.h"
#include "testing/ImageFixtures.h"

namespace qordemo {

namespace {

using qor::platform::image::PngDecoder;

// A channel of an RGBA pixel composited over white, so that transparent and white canvases compare alike.
int overWhite(const std::uint8_t* pixel, int channel) {
    // Adding 127 rounds to the nearest value. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255
    // = 127, and alpha 0 gives 255 whatever the colour.
    const int alpha = pixel[3];
    return (pixel[channel] * alpha + 255 * (255 - alpha) + 127) / 255;
}

// Takes the maximum, not the sum: channel differences of 10, 0 and 4 give 10. Alpha counts only
// through the composited colours.
int largestChannelDelta(const std::uint8_t* a, const std::uint8_t* b) {
    int largest = 0;
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(overWhite(a, c) - overWhite(b, c)));
    return largest;
}

std::optional<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Rows beyond the canvas are dropped, but widths are not clipped: left * 4 plus the picture's
// bytesPerRow must fit in a canvas row.
void copyInto(Bitmap& canvas, const Bitmap& picture, int left) {
    for (int y = 0; y < picture.height && y < canvas.height; ++y) {
        std::copy_n(picture.row(y), picture.bytesPerRow, canvas.row(y) + static_cast<std::size_t>(left) * 4);
    }
}

}  // namespace

PictureComparison comparePictures(const Bitmap& reference, const Bitmap& actual, const PictureTolerance& limits) {
    PictureComparison result;
    result.pixels = static_cast<long>(reference.width) * reference.height;
    // Pictures that cannot be compared count as wholly changed, so a 100 x 50 reference reports
    // 5000 of 5000. An empty reference reports 0 of 0, so callers need sizesMatch as well.
    result.sizesMatch =
        reference.isValid() && actual.isValid() && reference.width == actual.width && reference.height == actual.height;
    if (!result.sizesMatch) {
        result.changedPixels = result.pixels;
        return result;
    }
    for (int y = 0; y < reference.height; ++y) {
        const std::uint8_t* a = reference.row(y);
        const std::uint8_t* b = actual.row(y);
        for (int x = 0; x < reference.width; ++x, a += 4, b += 4) {
            const int delta = largestChannelDelta(a, b);
            result.largestDelta = std::max(result.largestDelta, delta);
            // The limit itself still passes: with a tolerance of 2, a delta of 2 is accepted and 3
            // is counted.
            if (delta > limits.tolerance) ++result.changedPixels;
        }
    }
    return result;
}

Bitmap sideBySide(const Bitmap& reference, const Bitmap& actual, const PictureTolerance& limits) {
    constexpr int kGap = 8;
    // Three panels with two gaps: for pictures 100 wide the canvas is 316, with the actual picture
    // at 108 and the changes at 216.
    const int width = reference.width + actual.width * 2 + kGap * 2;
    const int height = std::max(reference.height, actual.height);
    Bitmap canvas = Bitmap::ofSize(width, height);
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), std::uint8_t{128});
    copyInto(canvas, reference, 0);
    copyInto(canvas, actual, reference.width + kGap);
    const int changesLeft = reference.width + actual.width + kGap * 2;
    // Also guards the reads below: with different sizes the || stops before a reference row is
    // touched that may not exist.
    const bool comparable = reference.width == actual.width && reference.height == actual.height;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::uint8_t* b = actual.row(y) + static_cast<std::size_t>(x) * 4;
            std::uint8_t* out = canvas.row(y) + static_cast<std::size_t>(changesLeft + x) * 4;
            const bool changed = !comparable || largestChannelDelta(reference.row(y) + static_cast<std::size_t>(x) * 4,
                                                                    b) > limits.tolerance;
            if (changed) {
                out[0] = 255, out[1] = 0, out[2] = 255;
            } else {
                // Fades unchanged pixels into 160 to 255 so that the magenta stands out: 0 becomes
                // 160, 100 becomes 197 and 255 stays 255.
                for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(160 + overWhite(b, c) * 95 / 255);
            }
            out[3] = 255;
        }
    }
    return canvas;
}

Bitmap contactSheet(const std::vector<Bitmap>& pictures, int columns) {
    constexpr int kGap = 6;
    // Starting at 1 keeps the sheet's size positive for an empty list.
    int cellWidth = 1, cellHeight = 1;
    for (const auto& p : pictures)
        cellWidth = std::max(cellWidth, p.width), cellHeight = std::max(cellHeight, p.height);
    const int count = static_cast<int>(pictures.size());
    // Rounds up: five pictures in two columns need (5 + 1) / 2 = 3 rows. The columns must be at
    // least 1, as they divide here and below.
    const int rows = std::max(1, (count + columns - 1) / columns);
    Bitmap sheet = Bitmap::ofSize(columns * (cellWidth + kGap), rows * (cellHeight + kGap));
    std::fill(sheet.pixels.begin(), sheet.pixels.end(), std::uint8_t{96});
    for (int i = 0; i < count; ++i) {
        const Bitmap& p = pictures[static_cast<std::size_t>(i)];
        const int left = (i % columns) * (cellWidth + kGap), top = (i / columns) * (cellHeight + kGap);
        for (int y = 0; y < p.height; ++y) {
            std::copy_n(p.row(y), p.bytesPerRow, sheet.row(top + y) + static_cast<std::size_t>(left) * 4);
        }
    }
    return sheet;
}

std::optional<Bitmap> readPng(const std::filesystem::path& file) {
    const auto bytes = readBytes(file);
    if (!bytes) return std::nullopt;
    const auto properties = PngDecoder::inspect(*bytes);
    if (!properties) return std::nullopt;
    auto bitmap = PngDecoder::decode(*bytes, properties->pixelWidth, properties->pixelHeight);
    if (!bitmap) return std::nullopt;
    return std::move(*bitmap);
}

std::optional<Bitmap> readPngShrunkTo(const std::filesystem::path& file, int width, int height) {
    const auto bytes = readBytes(file);
    if (!bytes) return std::nullopt;
    const auto properties = PngDecoder::inspect(*bytes);
    // Never enlarges: a 300 x 200 file asked for at 400 x 200 gives nullopt.
    if (!properties || properties->pixelWidth < width || properties->pixelHeight < height) return std::nullopt;
    auto bitmap = PngDecoder::decode(*bytes, width, height);
    // The caller gets exactly the size asked for, or nothing.
    if (!bitmap || bitmap->width != width || bitmap->height != height) return std::nullopt;
    return std::move(*bitmap);
}

bool writePng(const Bitmap& picture, const std::filesystem::path& file) {
    const auto bytes = qor::testkit::ImageFixtures::png(picture);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing first makes the stream's state cover the buffered bytes too, so a failed open or
    // write answers false.
    return static_cast<bool>(out.flush());
}

}  // namespace qordemo
