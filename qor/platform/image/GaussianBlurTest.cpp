/*
 * Checks gaussianBlur through properties of its output rather than stored pictures. Flat fills
 * must survive exactly, and a black-to-white edge must spread evenly and by the width the radius
 * promises. Colour must not leak out of transparent pixels, and unusable input must be reported as
 * an error. The helpers build small synthetic bitmaps and read single pixels back, without bounds
 * checks, so coordinates must lie inside the picture.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "qor/platform/image/GaussianBlur.h"

namespace qor::platform::image {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void set(Bitmap& b, int x, int y, Rgba c) { std::copy(c.begin(), c.end(), b.row(y) + static_cast<std::size_t>(x) * 4); }

Bitmap filled(int w, int h, Rgba c) {
    Bitmap b = Bitmap::ofSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) set(b, x, y, c);
    }
    return b;
}

// Black on the left half, white on the right, opaque.
Bitmap verticalEdge(int w, int h) {
    Bitmap b = filled(w, h, {0, 0, 0, 255});
    for (int y = 0; y < h; ++y) {
        // Column w / 2 is the first white one. The symmetry check pairs x with w - 1 - x, which
        // mirrors about the edge only when the width is even.
        for (int x = w / 2; x < w; ++x) set(b, x, y, {255, 255, 255, 255});
    }
    return b;
}

TEST(GaussianBlurTest, FlatPicturesStayFlatAtTheirSize) {
    // The last colour is the hardest to keep: at alpha 1 the red value 3 becomes 3 out of 257 when
    // premultiplied to 16 bits, and 3 × 255 / 257 rounds back to 3. In 8 bits it would have become
    // 0.
    for (const Rgba c : {Rgba{37, 200, 90, 255}, Rgba{255, 0, 128, 77}, Rgba{3, 4, 5, 1}}) {
        // Radius 0.5 yields three boxes of width 1, so it tests the conversions there and back
        // alone; at 100 the windows are wider than the picture.
        for (const double radius : {0.5, 3.0, 12.0, 100.0}) {
            const Bitmap input = filled(31, 17, c);
            const auto out = gaussianBlur(input, radius);
            ASSERT_TRUE(out.has_value()) << out.error().message;
            EXPECT_EQ(out->width, 31);
            EXPECT_EQ(out->height, 17);
            EXPECT_EQ(*out, input) << "radius " << radius;  // clamped edges bring in nothing else
        }
    }
}

TEST(GaussianBlurTest, AnEdgeSpreadsSymmetricallyAndFarPixelsKeepTheirValue) {
    const int w = 96, h = 8;
    // Radius 6 gives box radii 5, 5 and 6, so a pixel is influenced from at most 16 columns away.
    // The outer columns are 47 or more from the edge and must keep pure black and white.
    const auto out = gaussianBlur(verticalEdge(w, h), 6);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->width, w);
    ASSERT_EQ(out->height, h);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(pixel(*out, 0, y)[0], 0);
        EXPECT_EQ(pixel(*out, w - 1, y)[0], 255);
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(*out, x, y);
            EXPECT_EQ(p[3], 255);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p, pixel(*out, x, 0)) << "rows differ at " << x;
            if (x > 0) {
                EXPECT_GE(p[0], pixel(*out, x - 1, y)[0]) << "not monotonic at " << x;
            }
            // Mirror image about the edge: what the dark side gains, the light side loses.
            EXPECT_NEAR(p[0] + pixel(*out, w - 1 - x, y)[0], 255, 1) << x;
        }
    }
    // The edge itself is blurred: the pixels next to it are neither black nor white.
    EXPECT_GT(pixel(*out, w / 2 - 1, 0)[0], 64);
    EXPECT_LT(pixel(*out, w / 2, 0)[0], 192);
}

// For a Gaussian of standard deviation s, an edge rises from 10% to 90% over 2 × 1.2816 × s.
TEST(GaussianBlurTest, RadiusIsTheStandardDeviationInPixels) {
    for (const double radius : {4.0, 12.0, 20.0}) {
        const int w = 256;
        const auto out = gaussianBlur(verticalEdge(w, 2), radius);
        ASSERT_TRUE(out.has_value());
        // The fractional column where brightness first reaches the level, interpolated between
        // neighbours: going from 20 to 31 between columns 99 and 100, level 25.5 is crossed at
        // 99.5. The strict test on a keeps b - a above zero. Returns -1 when the level is not
        // reached.
        const auto crossing = [&](double level) {
            for (int x = 1; x < w; ++x) {
                const double a = pixel(*out, x - 1, 0)[0], b = pixel(*out, x, 0)[0];
                if (a < level && b >= level) return x - 1 + (level - a) / (b - a);
            }
            return -1.0;
        };
        // For radius 4 the expected rise is about 10.25 columns, with 4% tolerance for the box
        // approximation and 8-bit rounding.
        const double rise = crossing(0.9 * 255) - crossing(0.1 * 255);
        EXPECT_NEAR(rise, 2 * 1.2816 * radius, 0.04 * 2 * 1.2816 * radius) << "radius " << radius;
    }
}

TEST(GaussianBlurTest, TransparentPixelsLendNoColour) {
    // Transparent red beside opaque blue: the blurred border fades in alpha but stays blue.
    Bitmap b = filled(40, 4, {255, 0, 0, 0});
    for (int y = 0; y < 4; ++y) {
        for (int x = 20; x < 40; ++x) set(b, x, y, {0, 0, 255, 255});
    }
    const auto out = gaussianBlur(b, 4);
    ASSERT_TRUE(out.has_value());
    for (int x = 0; x < 40; ++x) {
        const Rgba p = pixel(*out, x, 1);
        // Where alpha rounds to zero there is no colour worth comparing.
        if (p[3] == 0) continue;
        EXPECT_LE(p[0], 1) << x;
        EXPECT_GE(p[2], 254) << x;
    }
    EXPECT_GT(pixel(*out, 18, 1)[3], 0);
    EXPECT_LT(pixel(*out, 21, 1)[3], 255);
}

TEST(GaussianBlurTest, TinyPicturesAndHugeRadiiStaySound) {
    const Bitmap one = filled(1, 1, {10, 20, 30, 255});
    // The radius is capped inside the blur, which keeps the box sums within 32 bits. With one
    // pixel, each window holds just that pixel repeated.
    const auto out = gaussianBlur(one, 1e9);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, one);

    // Here the windows reach far past both sides, so reads depend on clamping to the edge rows;
    // the size is what is checked.
    const auto edge = gaussianBlur(verticalEdge(4, 3), 50);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(edge->width, 4);
    EXPECT_EQ(edge->height, 3);
}

TEST(GaussianBlurTest, UnreadablePicturesAndBadRadiiFail) {
    // One byte short of the 64 that a 4 × 4 picture needs, and below it a row length of 20 where
    // 16 is required: each breaks a different part of isValid.
    Bitmap shortBuffer = filled(4, 4, {1, 2, 3, 4});
    shortBuffer.pixels.pop_back();
    Bitmap wrongRow = filled(4, 4, {1, 2, 3, 4});
    wrongRow.bytesPerRow = 20;
    for (const Bitmap& bad : {Bitmap{}, shortBuffer, wrongRow}) {
        const auto out = gaussianBlur(bad, 12);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().code, ImageError::Code::invalidArgument);
    }
    const Bitmap good = filled(4, 4, {1, 2, 3, 4});
    for (const double radius :
         {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(gaussianBlur(good, radius).has_value()) << radius;
    }
    // Zero is the lowest accepted radius and must return the input unchanged, not an error.
    const auto unchanged = gaussianBlur(verticalEdge(8, 2), 0);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, verticalEdge(8, 2));
}

}  // namespace
}  // namespace qor::platform::image
