#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/image/Bitmap.h"

namespace qordemo {

using qor::platform::image::Bitmap;

// The demo's pictures held against references reviewed by eye. References are stored at one pixel per point (a
// ninth of a 3x phone's pixels), which keeps them small and averages font hinting away; a demo picture is shrunk
// by area to the reference's size before the two are compared. A pixel is changed when one of its channels,
// composited over white, differs by more than `tolerance`; a picture fails when more than `maximumChangedShare`
// of its pixels changed, which a missing icon, a moved control or a card turned see-through all exceed.
struct PictureTolerance {
    // A stroke hinted one pixel aside at three pixels a point moves an edge pixel here by a third of its contrast.
    int tolerance = 80;
    double maximumChangedShare = 0.001;
};

struct PictureComparison {
    bool sizesMatch = false;
    long changedPixels = 0;
    long pixels = 0;
    int largestDelta = 0;

    double changedShare() const {
        return pixels > 0 ? static_cast<double>(changedPixels) / static_cast<double>(pixels) : 1.0;
    }
    bool passes(const PictureTolerance& limits) const {
        return sizesMatch && changedShare() <= limits.maximumChangedShare;
    }
};

PictureComparison comparePictures(const Bitmap& reference, const Bitmap& actual, const PictureTolerance& limits);

// Reference, actual and, on the right, the actual dimmed with its changed pixels in magenta: what a reviewer
// opens before replacing a reference. Pictures of different sizes are shown at their own sizes.
Bitmap sideBySide(const Bitmap& reference, const Bitmap& actual, const PictureTolerance& limits);

// Pictures side by side in rows of `columns` (a contact sheet, to look at many at once).
Bitmap contactSheet(const std::vector<Bitmap>& pictures, int columns);

// A PNG file decoded whole, or shrunk by area to `width` x `height` (which must not exceed its own size); none
// when the file is missing or not a readable PNG.
std::optional<Bitmap> readPng(const std::filesystem::path& file);
std::optional<Bitmap> readPngShrunkTo(const std::filesystem::path& file, int width, int height);
// False when the file could not be written.
bool writePng(const Bitmap& picture, const std::filesystem::path& file);

}  // namespace qordemo
