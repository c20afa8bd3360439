// Internal: shrinks RGBA pictures by area averaging.
#pragma once

#include <cstdint>
#include <vector>

#include "qor/platform/image/Bitmap.h"

namespace qor::platform::image {

// Shrinks RGBA by area averaging: every target pixel is the coverage-weighted mean of the source pixels under
// it, weighted by alpha so transparent pixels lend no colour. Source rows arrive one at a time in order, so a
// decoder can shrink while it decodes without holding the full-size picture. Targets never exceed the source.
class AreaResampler {
public:
    // Sizes must be positive, target ≤ source on each side.
    AreaResampler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

    // The next source row: sourceWidth straight-alpha RGBA pixels. Rows past sourceHeight are ignored.
    void pushRow(const std::uint8_t* rgba);
    // The shrunk picture; complete once every source row has been pushed.
    Bitmap finish();

    static Bitmap resample(const Bitmap& source, int targetWidth, int targetHeight);

private:
    void emitRow(int targetY, const float* accumulated);

    int sourceWidth_, sourceHeight_;
    int targetWidth_, targetHeight_;
    int nextSourceRow_ = 0;
    // Horizontal taps: for target column x, source columns tapFirst_[x] .. with weights from tapOffset_[x].
    std::vector<int> tapFirst_;
    std::vector<int> tapCount_;
    std::vector<int> tapOffset_;
    std::vector<float> tapWeight_;
    std::vector<float> reducedRow_;   // one source row reduced to the target width, premultiplied
    std::vector<float> accumulator_;  // two target rows in progress
    Bitmap target_;
};

}  // namespace qor::platform::image
