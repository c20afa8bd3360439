/*
 * Draws a synthetic phone screen, alters copies of it and checks which alterations comparePictures
 * lets through under the default limits. The scene is drawn at three pixels a point and shrunk by
 * AreaResampler to one, and a table pairs the alterations with their expected verdicts. Further
 * tests cover pictures whose sizes differ or are zero, and a trip through a PNG in a temporary
 * folder that ends with two pixels read back from a side-by-side picture.
 */
#include "demo/PictureCheck.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "qor/platform/image/AreaResampler.h"

namespace fs = std::filesystem;
using namespace qordemo;

namespace {

using qor::platform::image::AreaResampler;

constexpr int kScale = 3;

// A phone-sized scene as the demo draws it, three pixels a point: a light page, a dark title bar, a 24-point
// icon, a white card with a line of text (strokes 2 points wide) and a button. Coordinates are in points.
Bitmap scene() {
    Bitmap b = Bitmap::ofSize(390 * kScale, 844 * kScale);
    const auto fill = [&](int left, int top, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
        for (int y = top * kScale; y < (top + height) * kScale; ++y) {
            for (int x = left * kScale; x < (left + width) * kScale; ++x) {
                std::uint8_t* p = b.row(y) + static_cast<std::size_t>(x) * 4;
                p[0] = r, p[1] = g, p[2] = bl, p[3] = 255;
            }
        }
    };
    // Later fills cover earlier ones, so the page comes first and the icon, text and button follow
    // the card they lie on. The text is 80 strokes starting at x = 60, 63 and so on to 297, with a
    // one-point gap after each.
    fill(0, 0, 390, 844, 240, 240, 245);
    fill(0, 0, 390, 60, 30, 30, 40);
    fill(16, 600, 358, 160, 255, 255, 255);
    fill(28, 612, 24, 24, 220, 60, 40);
    for (int x = 60; x < 300; x += 3) fill(x, 618, 2, 10, 20, 20, 20);
    fill(260, 700, 100, 40, 20, 110, 250);
    return b;
}

// Changes a rectangle given in pixels of the three-times picture.
void paintPixels(Bitmap& b, int left, int top, int width, int height, const std::function<void(std::uint8_t*)>& f) {
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) f(b.row(y) + static_cast<std::size_t>(x) * 4);
    }
}

// The same in points.
void paint(Bitmap& b, int left, int top, int width, int height, const std::function<void(std::uint8_t*)>& f) {
    paintPixels(b, left * kScale, top * kScale, width * kScale, height * kScale, f);
}

Bitmap atOnePoint(const Bitmap& b) { return AreaResampler::resample(b, b.width / kScale, b.height / kScale); }

struct ChangeCase {
    const char* name;
    std::function<void(Bitmap&)> change;
    bool passes;
};

}  // namespace

TEST(PictureCheckTest, HintingAndSlightShadingPassWhileAMissingIconAMovedButtonOrASeeThroughCardFail) {
    // The default share of 0.001 lets 329 of the 390 x 844 = 329160 points change; the missing
    // icon exceeds that with 24 x 24 = 576. The transparent case passes because alpha 0 composited
    // over white gives the white the card already has there.
    const ChangeCase cases[] = {
        {"unchanged", [](Bitmap&) {}, true},
        {"every pixel a little lighter",
         [](Bitmap& b) {
             // The largest shift falls on red 20, which becomes 43; that difference of 23 is well
             // under the tolerance of 80.
             paint(b, 0, 0, 390, 844, [](std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(p[0] * 0.9 + 25); });
         },
         true},
        {"a text line hinted a pixel to the right",
         [](Bitmap& b) {
             // The strokes are wiped to card white and redrawn one pixel to the right. One of the
             // three pixels across an edge point then changes, which moves its average by (255 -
             // 20) / 3, about 78, just within the tolerance.
             paint(b, 60, 618, 240, 10, [](std::uint8_t* p) { p[0] = p[1] = p[2] = 255; });
             for (int x = 60; x < 300; x += 3) {
                 paintPixels(b, x * kScale + 1, 618 * kScale, 2 * kScale, 10 * kScale,
                             [](std::uint8_t* p) { p[0] = p[1] = p[2] = 20; });
             }
         },
         true},
        {"the icon missing",
         [](Bitmap& b) { paint(b, 28, 612, 24, 24, [](std::uint8_t* p) { p[0] = p[1] = p[2] = 255; }); }, false},
        {"the button moved down by 20 points",
         [](Bitmap& b) {
             // The old button is cleared first because the new one overlaps its lower half. Rows
             // 700 to 719 and 740 to 759 end up different, 4000 points in all.
             paint(b, 260, 700, 100, 40, [](std::uint8_t* p) { p[0] = p[1] = p[2] = 255; });
             paint(b, 260, 720, 100, 40, [](std::uint8_t* p) { p[0] = 20, p[1] = 110, p[2] = 250; });
         },
         false},
        {"the card see-through over a dark clip",
         [](Bitmap& b) {
             // The card's white drops from 255 to 153, a difference of 102 and so beyond the
             // tolerance.
             paint(b, 16, 600, 358, 160, [](std::uint8_t* p) {
                 for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * 0.6);
             });
         },
         false},
        {"transparent where the reference is white",
         [](Bitmap& b) { paint(b, 16, 640, 200, 40, [](std::uint8_t* p) { p[3] = 0; }); }, true},
    };
    const Bitmap reference = atOnePoint(scene());
    for (const auto& c : cases) {
        // A fresh scene for each case keeps one alteration from leaking into the next.
        Bitmap actual = scene();
        c.change(actual);
        const auto comparison = comparePictures(reference, atOnePoint(actual), PictureTolerance{});
        EXPECT_EQ(comparison.passes(PictureTolerance{}), c.passes)
            << c.name << ": " << comparison.changedPixels << " of " << comparison.pixels << " changed";
    }
}

TEST(PictureCheckTest, PicturesOfDifferentSizesNeverPass) {
    const auto comparison = comparePictures(scene(), Bitmap::ofSize(390, 843), PictureTolerance{});
    EXPECT_FALSE(comparison.sizesMatch);
    // These limits forgive any colour difference, since no channel can differ by more than 255 and
    // a share of 1 admits all pixels. The size mismatch alone has to fail the comparison.
    EXPECT_FALSE(comparison.passes(PictureTolerance{.tolerance = 255, .maximumChangedShare = 1}));
    // With no pixels, changedShare() answers 1 instead of dividing by zero, so two empty pictures
    // do not count as a match.
    EXPECT_FALSE(comparePictures(Bitmap{}, Bitmap{}, PictureTolerance{}).passes(PictureTolerance{}));
}

TEST(PictureCheckTest, AThreeTimesPictureShrinksToItsOnePointReferenceAndTheDiffShowsTheChange) {
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/qor-picture-check-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const Bitmap large = scene();
    const Bitmap small = atOnePoint(large);
    ASSERT_TRUE(writePng(large, folder / "scene.png"));
    const auto shrunk = readPngShrunkTo(folder / "scene.png", small.width, small.height);
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ(comparePictures(small, *shrunk, PictureTolerance{}).changedPixels, 0);
    EXPECT_FALSE(readPngShrunkTo(folder / "scene.png", large.width + 1, large.height).has_value());
    EXPECT_FALSE(readPng(folder / "missing.png").has_value());

    Bitmap changed = small;
    // This picture already has one pixel a point, so the icon's coordinates go in unscaled; paint
    // would multiply them by 3 and run past the bottom row.
    paintPixels(changed, 28, 612, 24, 24, [](std::uint8_t* p) { p[0] = p[1] = p[2] = 255; });
    const Bitmap diff = sideBySide(small, changed, PictureTolerance{});
    EXPECT_EQ(diff.width, small.width * 3 + 16);
    // The third panel starts at x = 390 x 2 + 16 = 796, so this probe reads point (30, 620),
    // inside the wiped icon. The later probe reads (30, 300) on the unchanged page, where green
    // must not be the 0 of magenta.
    const std::uint8_t* marked = diff.row(620) + static_cast<std::size_t>(small.width * 2 + 16 + 30) * 4;
    EXPECT_EQ((std::array<int, 3>{marked[0], marked[1], marked[2]}), (std::array<int, 3>{255, 0, 255}));
    const std::uint8_t* calm = diff.row(300) + static_cast<std::size_t>(small.width * 2 + 16 + 30) * 4;
    EXPECT_NE(calm[1], 0);
    fs::remove_all(folder);
}
