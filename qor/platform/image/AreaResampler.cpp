/*
 * Shrinks a picture in two stages, so that only one reduced source row and two unfinished target
 * rows are held beside the result. The constructor works out for each target column which source
 * columns it covers and with what weights. pushRow applies those weights to one source row, then
 * shares the reduced row between the target rows it overlaps, and emitRow writes a target row once
 * its whole span has arrived. Rows must come top to bottom, since the row counter alone decides
 * where each one lands, and finish comes last.
 */
#include "qor/platform/image/AreaResampler.h"

#include <algorithm>
#include <cmath>

namespace qor::platform::image {

namespace {

// Rounds to the nearest integer and clamps before the cast, because converting an out-of-range
// float to a byte is undefined and summed weights can land slightly above 255.
std::uint8_t toByte(float v) {
    const float r = std::nearbyint(v);
    return static_cast<std::uint8_t>(r <= 0 ? 0 : (r >= 255 ? 255 : r));
}

}  // namespace

// Positions are integers in units of 1 / (source × target): source pixel i spans [i·T, (i+1)·T), target pixel
// j spans [j·S, (j+1)·S). Overlaps are exact, and each target pixel's weights sum to one.
AreaResampler::AreaResampler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
    : sourceWidth_(std::max(sourceWidth, 1)),
      sourceHeight_(std::max(sourceHeight, 1)),
      targetWidth_(std::clamp(targetWidth, 1, sourceWidth_)),
      targetHeight_(std::clamp(targetHeight, 1, sourceHeight_)) {
    const std::int64_t s = sourceWidth_, t = targetWidth_;
    tapFirst_.resize(static_cast<std::size_t>(targetWidth_));
    tapCount_.resize(static_cast<std::size_t>(targetWidth_));
    tapOffset_.resize(static_cast<std::size_t>(targetWidth_));
    for (std::int64_t x = 0; x < t; ++x) {
        const std::int64_t begin = x * s, end = (x + 1) * s;
        // The end is exclusive, hence end - 1. Shrinking 5 columns to 2, target 0 spans [0, 5) and
        // takes source columns 0 to 2 with weights 0.4, 0.4 and 0.2; target 1 spans [5, 10) and
        // takes columns 2 to 4 with 0.2, 0.4 and 0.4.
        const std::int64_t first = begin / t, last = (end - 1) / t;
        tapFirst_[static_cast<std::size_t>(x)] = static_cast<int>(first);
        tapCount_[static_cast<std::size_t>(x)] = static_cast<int>(last - first + 1);
        tapOffset_[static_cast<std::size_t>(x)] = static_cast<int>(tapWeight_.size());
        for (std::int64_t i = first; i <= last; ++i) {
            const std::int64_t overlap = std::min(end, (i + 1) * t) - std::max(begin, i * t);
            tapWeight_.push_back(static_cast<float>(static_cast<double>(overlap) / static_cast<double>(s)));
        }
    }
    reducedRow_.resize(static_cast<std::size_t>(targetWidth_) * 4);
    accumulator_.assign(static_cast<std::size_t>(targetWidth_) * 8, 0.0f);
    target_ = Bitmap::ofSize(targetWidth_, targetHeight_);
}

void AreaResampler::pushRow(const std::uint8_t* rgba) {
    if (nextSourceRow_ >= sourceHeight_) return;
    const int y = nextSourceRow_++;

    // Horizontal: premultiply (alpha kept 0..255, colour scaled by alpha / 255) and average.
    constexpr float kInv255 = 1.0f / 255.0f;
    for (int x = 0; x < targetWidth_; ++x) {
        const auto ux = static_cast<std::size_t>(x);
        const float* w = tapWeight_.data() + tapOffset_[ux];
        const std::uint8_t* p = rgba + static_cast<std::size_t>(tapFirst_[ux]) * 4;
        float r = 0, g = 0, b = 0, a = 0;
        for (int k = 0; k < tapCount_[ux]; ++k, p += 4) {
            const float wa = w[k] * static_cast<float>(p[3]);
            r += wa * static_cast<float>(p[0]);
            g += wa * static_cast<float>(p[1]);
            b += wa * static_cast<float>(p[2]);
            a += wa;
        }
        float* out = reducedRow_.data() + ux * 4;
        out[0] = r * kInv255;
        out[1] = g * kInv255;
        out[2] = b * kInv255;
        out[3] = a;
    }

    // Vertical: this source row spans [y·T, (y+1)·T); target row j spans [j·S, (j+1)·S). It touches at most
    // two target rows because T ≤ S.
    const std::int64_t s = sourceHeight_, t = targetHeight_;
    const std::int64_t begin = y * t, end = (y + 1) * t;
    const std::int64_t j0 = begin / s;
    const std::size_t rowFloats = static_cast<std::size_t>(targetWidth_) * 4;
    for (std::int64_t j = j0; j <= (end - 1) / s && j < t; ++j) {
        const std::int64_t overlap = std::min(end, (j + 1) * s) - std::max(begin, j * s);
        const float weight = static_cast<float>(static_cast<double>(overlap) / static_cast<double>(s));
        // Target rows j and j + 1 differ in their lowest bit, so the two that one source row can
        // touch use separate halves of the accumulator.
        float* acc = accumulator_.data() + static_cast<std::size_t>(j & 1) * rowFloats;
        for (std::size_t i = 0; i < rowFloats; ++i) acc[i] += weight * reducedRow_[i];
        // The source row reaches the end of target row j, so nothing more can be added to it. The
        // half is cleared because row j + 2 uses it next.
        if (end >= (j + 1) * s) {
            emitRow(static_cast<int>(j), acc);
            std::fill(acc, acc + rowFloats, 0.0f);
        }
    }
}

void AreaResampler::emitRow(int targetY, const float* accumulated) {
    std::uint8_t* out = target_.row(targetY);
    for (int x = 0; x < targetWidth_; ++x) {
        const float* p = accumulated + static_cast<std::size_t>(x) * 4;
        std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
        const float a = p[3];
        // Without any alpha there is no colour to recover, and the division below would be by
        // zero.
        if (a <= 0.0f) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        // Divides the alpha back out of the colour. An opaque red pixel averaged with a
        // transparent one gives red 127.5 and alpha 127.5, which becomes red 255 at alpha 128.
        const float unpremultiply = 255.0f / a;
        o[0] = toByte(p[0] * unpremultiply);
        o[1] = toByte(p[1] * unpremultiply);
        o[2] = toByte(p[2] * unpremultiply);
        o[3] = toByte(a);
    }
}

// Gives the pixel buffer away, so call it once, after the last pushRow.
Bitmap AreaResampler::finish() { return std::move(target_); }

Bitmap AreaResampler::resample(const Bitmap& source, int targetWidth, int targetHeight) {
    if (!source.isValid()) return {};
    // Equal sizes need no averaging, so the pixels come back exactly as they were.
    if (targetWidth == source.width && targetHeight == source.height) return source;
    AreaResampler resampler(source.width, source.height, targetWidth, targetHeight);
    for (int y = 0; y < source.height; ++y) resampler.pushRow(source.row(y));
    return resampler.finish();
}

}  // namespace qor::platform::image
