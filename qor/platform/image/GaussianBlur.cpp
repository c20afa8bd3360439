#include "qor/platform/image/GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace qor::platform::image {

namespace {

// Past this the result no longer changes visibly, and the box sums stay within 32 bits.
constexpr double kMaxRadius = 8192;

// Box radii of three passes whose combined variance matches sigma² as closely as odd widths allow.
std::array<int, 3> boxRadii(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(std::clamp(m, 0.0, static_cast<double>(n))));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[static_cast<std::size_t>(i)] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along rows: every output is the mean of the 2r+1 inputs around it, edges repeated.
void boxRows(const std::uint16_t* in, std::uint16_t* out, int width, int height, int r) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = in + stride * static_cast<std::size_t>(y);
        std::uint16_t* dst = out + stride * static_cast<std::size_t>(y);
        const auto at = [&](int x, int c) -> std::uint32_t {
            return row[static_cast<std::size_t>(std::clamp(x, 0, width - 1)) * 4 + static_cast<std::size_t>(c)];
        };
        std::uint32_t sum[4];
        for (int c = 0; c < 4; ++c) {
            std::uint32_t s = at(0, c) * static_cast<std::uint32_t>(r + 1);
            for (int k = 1; k <= r; ++k) s += at(k, c);
            sum[c] = s;
        }
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                dst[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)] =
                    static_cast<std::uint16_t>(static_cast<float>(sum[c]) * scale + 0.5f);
                sum[c] += at(x + r + 1, c);
                sum[c] -= at(x - r, c);
            }
        }
    }
}

// One box pass along columns, all columns at once so that memory is walked row by row.
void boxColumns(const std::uint16_t* in, std::uint16_t* out, int width, int height, int r,
                std::vector<std::uint32_t>& sums) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const auto row = [&](int y) { return in + stride * static_cast<std::size_t>(std::clamp(y, 0, height - 1)); };
    sums.assign(stride, 0);
    for (std::size_t i = 0; i < stride; ++i) sums[i] = row(0)[i] * static_cast<std::uint32_t>(r + 1);
    for (int k = 1; k <= r; ++k) {
        const std::uint16_t* src = row(k);
        for (std::size_t i = 0; i < stride; ++i) sums[i] += src[i];
    }
    for (int y = 0; y < height; ++y) {
        std::uint16_t* dst = out + stride * static_cast<std::size_t>(y);
        const std::uint16_t* entering = row(y + r + 1);
        const std::uint16_t* leaving = row(y - r);
        for (std::size_t i = 0; i < stride; ++i) {
            dst[i] = static_cast<std::uint16_t>(static_cast<float>(sums[i]) * scale + 0.5f);
            sums[i] += entering[i];
            sums[i] -= leaving[i];
        }
    }
}

}  // namespace

ImageResult<Bitmap> gaussianBlur(const Bitmap& input, double radius) {
    if (!input.isValid()) return imageError(ImageError::Code::invalidArgument, "blur: the bitmap cannot be read");
    if (!std::isfinite(radius) || radius < 0) {
        return imageError(ImageError::Code::invalidArgument, "blur: radius must be finite and not negative");
    }
    if (radius == 0) return input;
    const auto radii = boxRadii(std::min(radius, kMaxRadius));
    const int width = input.width, height = input.height;
    const std::size_t count = input.pixels.size();
    try {
        // Premultiplied, 16 bits a channel (8-bit value × 257) so three passes of rounding stay invisible.
        std::vector<std::uint16_t> a(count), b(count);
        for (std::size_t i = 0; i < count; i += 4) {
            const std::uint32_t alpha = input.pixels[i + 3];
            for (std::size_t c = 0; c < 3; ++c) {
                a[i + c] = static_cast<std::uint16_t>((input.pixels[i + c] * alpha * 257u + 127u) / 255u);
            }
            a[i + 3] = static_cast<std::uint16_t>(alpha * 257u);
        }
        std::vector<std::uint32_t> sums;
        for (const int r : radii) {
            if (r == 0) continue;
            boxRows(a.data(), b.data(), width, height, r);
            boxColumns(b.data(), a.data(), width, height, r, sums);
        }
        Bitmap out = Bitmap::ofSize(width, height);
        for (std::size_t i = 0; i < count; i += 4) {
            const std::uint32_t alpha = a[i + 3];
            out.pixels[i + 3] = static_cast<std::uint8_t>((alpha + 128u) / 257u);
            if (alpha == 0) continue;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t v = (a[i + c] * 255u + alpha / 2) / alpha;
                out.pixels[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255u));
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::Code::tooLarge, "blur: not enough memory");
    }
}

}  // namespace qor::platform::image
