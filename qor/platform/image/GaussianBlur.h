// Internal: a Gaussian blur of a bitmap.
#pragma once

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/ImageError.h"

namespace qor::platform::image {

// A Gaussian blur whose input is extended without limit by repeating its edge pixels, with the output cropped
// back to the input's extent (so edges do not darken or fade). `radius` is the Gaussian's standard deviation
// in pixels of the bitmap, as the platform's blur filter takes its input radius; 0 returns the input as it is.
// Colour is blurred premultiplied by alpha. Three box passes per axis approximate the Gaussian closely.
// Fails for a bitmap whose size and buffer disagree, or a radius that is negative or not finite.
ImageResult<Bitmap> gaussianBlur(const Bitmap& input, double radius);

}  // namespace qor::platform::image
