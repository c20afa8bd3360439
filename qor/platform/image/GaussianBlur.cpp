#include "qor/platform/image/GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace qor::platform::image {

namespace {

// Past this the result no longer changes visibly, and the box sums stay within 31 bits.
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

// One box pass down the columns: every output is the mean of the 2r+1 inputs around it, edges repeated. All
// columns advance together, so memory is walked row by row and the inner loop vectorises.
void boxColumns(const std::uint16_t* in, std::uint16_t* out, int width, int height, int r,
                std::vector<std::int32_t>& sums) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const auto row = [&](int y) { return in + stride * static_cast<std::size_t>(std::clamp(y, 0, height - 1)); };
    sums.assign(stride, 0);
    std::int32_t* __restrict s = sums.data();
    for (std::size_t i = 0; i < stride; ++i) s[i] = row(0)[i] * (r + 1);
    for (int k = 1; k <= r; ++k) {
        const std::uint16_t* __restrict src = row(k);
        for (std::size_t i = 0; i < stride; ++i) s[i] += src[i];
    }
    for (int y = 0; y < height; ++y) {
        std::uint16_t* __restrict dst = out + stride * static_cast<std::size_t>(y);
        const std::uint16_t* __restrict entering = row(y + r + 1);
        const std::uint16_t* __restrict leaving = row(y - r);
        for (std::size_t i = 0; i < stride; ++i) {
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): sums of samples are never negative; no call per sample.
            dst[i] = static_cast<std::uint16_t>(static_cast<std::int32_t>(static_cast<float>(s[i]) * scale + 0.5f));
            s[i] += static_cast<std::int32_t>(entering[i]) - static_cast<std::int32_t>(leaving[i]);
        }
    }
}

// Rows become columns: pixels are four 16-bit channels moved as one 64-bit word, in tiles that stay in cache.
void transpose(const std::uint16_t* in, std::uint16_t* out, int width, int height) {
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int y1 = std::min(y0 + kTile, height), x1 = std::min(x0 + kTile, width);
            for (int x = x0; x < x1; ++x) {
                std::uint16_t* to =
                    out +
                    (static_cast<std::size_t>(x) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y0)) * 4;
                const std::uint16_t* from =
                    in +
                    (static_cast<std::size_t>(y0) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
                for (int y = y0; y < y1; ++y, to += 4, from += static_cast<std::size_t>(width) * 4) {
                    std::memcpy(to, from, sizeof(std::uint64_t));
                }
            }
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
        std::vector<std::int32_t> sums;
        // Down the columns, then across the rows as the columns of the transposed picture; back to `a` each time.
        const auto passes = [&](int w, int h) {
            for (const int r : radii) {
                if (r == 0) continue;
                boxColumns(a.data(), b.data(), w, h, r, sums);
                a.swap(b);
            }
        };
        passes(width, height);
        transpose(a.data(), b.data(), width, height);
        a.swap(b);
        passes(height, width);
        transpose(a.data(), b.data(), height, width);
        a.swap(b);
        Bitmap out = Bitmap::ofSize(width, height);
        for (std::size_t i = 0; i < count; i += 4) {
            const std::uint32_t alpha = a[i + 3];
            out.pixels[i + 3] = static_cast<std::uint8_t>((alpha + 128u) / 257u);
            if (alpha == 0) continue;
            const float unpremultiply = 255.0f / static_cast<float>(alpha);
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = static_cast<float>(a[i + c]) * unpremultiply + 0.5f;
                out.pixels[i + c] = static_cast<std::uint8_t>(v >= 255.0f ? 255.0f : v);
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::Code::tooLarge, "blur: not enough memory");
    }
}

}  // namespace qor::platform::image
