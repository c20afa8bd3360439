/*
 * Exercises ImageSource end to end: fixtures encode small pictures of known colours in memory,
 * create reads their headers, and the results of decode and thumbnail are sampled at chosen
 * pixels. The four-colour quadrant picture makes a swapped, turned or misplaced block visible from
 * a few samples. One format table drives both the full-size and the thumbnail checks, while other
 * helpers cut, damage or patch encoded bytes to provoke errors. Tests share constants and helpers
 * but no mutable state, so they can run in any order. The last two go through ui::Image to cover
 * drawing and PNG loading.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qor/platform/image/ImageSource.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Snapshot.h"
#include "testing/ImageFixtures.h"

namespace qor::platform::image {
namespace {

namespace fx = qor::testkit::ImageFixtures;
using fx::Rgba;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// Reads four bytes in red, green, blue, alpha order. There is no range check, so x and y must lie
// inside the bitmap.
Rgba pixelAt(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Lossy codecs move colours a little; blocks of one colour stay within this.
::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance) {
    // All four channels count, alpha included, and the first one outside the tolerance fails the
    // whole pixel.
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            // The unary plus promotes byte-sized channels to int, so that they print as numbers
            // instead of characters.
            return ::testing::AssertionFailure()
                   << "got (" << +actual[0] << "," << +actual[1] << "," << +actual[2] << "," << +actual[3] << ") want ("
                   << +expected[0] << "," << +expected[1] << "," << +expected[2] << "," << +expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The four block centres of a quadrant picture, top left, top right, bottom left, bottom right.
std::array<Rgba, 4> blockCentres(const Bitmap& b) {
    // Sampling mid-block keeps clear of the edges, where lossy coding and shrinking mix
    // neighbouring colours. A 48 x 32 picture is read at x 12 and 36, y 8 and 24.
    const int x0 = b.width / 4, x1 = b.width * 3 / 4, y0 = b.height / 4, y1 = b.height * 3 / 4;
    return {pixelAt(b, x0, y0), pixelAt(b, x1, y0), pixelAt(b, x0, y1), pixelAt(b, x1, y1)};
}

Bitmap quadrants(int w, int h) { return fx::quadrants(w, h, kRed, kGreen, kBlue, kWhite); }

// A GIF of the quadrant picture, one palette index per block.
Bytes quadrantGif(int w, int h, bool interlaced = false) {
    // The indexes start empty and are filled row by row below. nullopt means that no palette entry
    // is transparent.
    fx::GifFrame frame{0, 0, w, h, {}, std::nullopt, interlaced};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            frame.indexes.push_back(static_cast<std::uint8_t>((y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)));
    }
    // The palette order must match the index arithmetic above: the bottom right block gets 2 + 1 =
    // 3, which is white.
    return fx::gif(w, h, {kRed, kGreen, kBlue, kWhite}, {frame});
}

// One way to encode a picture, with what reading it back should give. tolerance is the largest
// accepted difference per channel, 0 where the encoding keeps colours exactly.
struct FormatCase {
    std::string name;
    std::function<Bytes(const Bitmap&)> encode;
    std::string typeIdentifier;
    int tolerance;
};

// JPEG rows and lossy WebP allow a difference of 12, the other rows none. The names are also used
// to filter rows in the thumbnail test, so renaming one can change what is skipped there.
std::vector<FormatCase> formats() {
    return {
        {"jpeg", [](const Bitmap& b) { return fx::jpeg(b); }, "public.jpeg", 12},
        {"progressive_jpeg", [](const Bitmap& b) { return fx::jpeg(b, {.progressive = true}); }, "public.jpeg", 12},
        {"cmyk_jpeg", [](const Bitmap& b) { return fx::jpeg(b, {.cmyk = true}); }, "public.jpeg", 12},
        {"plain_cmyk_jpeg", [](const Bitmap& b) { return fx::jpeg(b, {.cmyk = true, .plainCmyk = true}); },
         "public.jpeg", 12},
        {"png", [](const Bitmap& b) { return fx::png(b); }, "public.png", 0},
        {"interlaced_png", [](const Bitmap& b) { return fx::png(b, {.interlaced = true}); }, "public.png", 0},
        {"lossy_webp", [](const Bitmap& b) { return fx::webp(b); }, "org.webmproject.webp", 12},
        {"lossless_webp", [](const Bitmap& b) { return fx::webp(b, true); }, "org.webmproject.webp", 0},
        {"gif", [](const Bitmap& b) { return quadrantGif(b.width, b.height); }, "com.compuserve.gif", 0},
        {"interlaced_gif", [](const Bitmap& b) { return quadrantGif(b.width, b.height, true); }, "com.compuserve.gif",
         0},
    };
}

TEST(ImageSourceTest, EachFormatGivesItsTypeFrameCountSizeAndPixels) {
    // Width and height differ so that exchanged sides would show up in the size checks.
    const Bitmap picture = quadrants(48, 32);
    for (const auto& f : formats()) {
        SCOPED_TRACE(f.name);
        const auto source = ImageSource::create(f.encode(picture));
        ASSERT_TRUE(source.has_value()) << source.error().message;
        EXPECT_EQ(source->typeIdentifier(), f.typeIdentifier);
        EXPECT_EQ(source->frameCount(), 1u);
        EXPECT_EQ(source->pixelWidth(), 48);
        EXPECT_EQ(source->pixelHeight(), 32);
        EXPECT_EQ(source->orientation(), ImageOrientation::up);

        const auto decoded = source->decode();
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        ASSERT_TRUE(decoded->isValid());
        EXPECT_EQ(decoded->width, 48);
        EXPECT_EQ(decoded->height, 32);
        // Rows are expected without padding: 48 pixels of 4 bytes make 192 bytes, and 32 such rows
        // cost 6144.
        EXPECT_EQ(decoded->bytesPerRow, 48u * 4);
        EXPECT_EQ(decoded->cost(), 48u * 4 * 32);
        const auto centres = blockCentres(*decoded);
        EXPECT_TRUE(near(centres[0], kRed, f.tolerance));
        EXPECT_TRUE(near(centres[1], kGreen, f.tolerance));
        EXPECT_TRUE(near(centres[2], kBlue, f.tolerance));
        EXPECT_TRUE(near(centres[3], kWhite, f.tolerance));
    }
}

TEST(ImageSourceTest, TransparencyStaysStraightAlpha) {
    // Palette index 0 transparent, 1 half-transparent orange, 2 opaque blue.
    const std::vector<Rgba> palette = {{9, 9, 9, 0}, {255, 128, 0, 128}, {0, 0, 255, 255}};
    // Each row becomes 0, 0, 1, 1, 2, 2, so x = 0 is transparent, x = 2 half-transparent orange
    // and x = 5 opaque blue.
    std::vector<std::uint8_t> indexes;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) indexes.push_back(static_cast<std::uint8_t>(x / 2));
    }
    const auto png = ImageSource::create(fx::palettePng(6, 6, indexes, palette))->decode();
    ASSERT_TRUE(png.has_value()) << png.error().message;
    // Just the alpha is compared here, since the colour beneath a fully transparent pixel cannot
    // be seen.
    EXPECT_EQ(pixelAt(*png, 0, 0)[3], 0);
    EXPECT_EQ(pixelAt(*png, 2, 3), (Rgba{255, 128, 0, 128}));  // not premultiplied
    EXPECT_EQ(pixelAt(*png, 5, 5), kBlue);

    // WebP keeps alpha in its own chunk beside lossy colour, and inside lossless data.
    const Bitmap translucent = fx::quadrants(16, 16, {255, 0, 0, 0}, {0, 0, 255, 128}, kGreen, kWhite);
    // The samples sit at the centres of 8 x 8 blocks. Lossless data has to return the
    // half-transparent blue exactly, while lossy data may drift by 12.
    for (const bool lossless : {false, true}) {
        const auto webp = ImageSource::create(fx::webp(translucent, lossless))->decode();
        ASSERT_TRUE(webp.has_value()) << webp.error().message;
        EXPECT_EQ(pixelAt(*webp, 4, 4)[3], 0) << lossless;
        EXPECT_TRUE(near(pixelAt(*webp, 12, 4), {0, 0, 255, 128}, lossless ? 0 : 12)) << lossless;
        EXPECT_TRUE(near(pixelAt(*webp, 4, 12), kGreen, lossless ? 0 : 12)) << lossless;
    }

    // The trailing 1 names palette entry 1 as transparent, so the two middle pixels must come out
    // clear although that entry is green.
    fx::GifFrame frame{0, 0, 4, 1, {0, 1, 1, 0}, 1};
    const auto gif = ImageSource::create(fx::gif(4, 1, {kRed, kGreen}, {frame}))->decode();
    ASSERT_TRUE(gif.has_value()) << gif.error().message;
    EXPECT_EQ(pixelAt(*gif, 0, 0), kRed);
    EXPECT_EQ(pixelAt(*gif, 1, 0)[3], 0);
}

TEST(ImageSourceTest, GrayJpegComesOutAsEqualChannels) {
    const auto decoded =
        ImageSource::create(fx::jpeg(fx::solid(16, 16, {100, 100, 100, 255}), {.grayscale = true}))->decode();
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    const Rgba p = pixelAt(*decoded, 8, 8);
    // The channels must equal each other exactly, because a gray picture with any tint is wrong.
    // Only the brightness is allowed to drift, by up to 3.
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_TRUE(near(p, {100, 100, 100, 255}, 3));
}

TEST(ImageSourceTest, AnimatedPicturesCountEveryFrameAndShowTheFirst) {
    const std::vector<Bitmap> frames = {fx::solid(20, 10, kRed), fx::solid(20, 10, kGreen), fx::solid(20, 10, kBlue)};
    std::vector<fx::GifFrame> gifFrames;
    // Frame i is filled with palette index i, 200 values for 20 x 10 pixels, so its colour tells
    // which frame was shown.
    for (std::uint8_t i = 0; i < 3; ++i) gifFrames.push_back({0, 0, 20, 10, std::vector<std::uint8_t>(200, i)});
    const struct {
        std::string name;
        Bytes bytes;
        std::string type;
    } cases[] = {
        {"apng", fx::apng(frames), "public.png"},
        {"webp", fx::animatedWebp(frames), "org.webmproject.webp"},
        {"gif", fx::gif(20, 10, {kRed, kGreen, kBlue}, gifFrames), "com.compuserve.gif"},
    };
    // Frames 1 and 2 cover the whole picture in green and blue, so a red centre proves that the
    // first frame was drawn and nothing was laid over it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ImageSource::create(c.bytes);
        ASSERT_TRUE(source.has_value()) << source.error().message;
        EXPECT_EQ(source->typeIdentifier(), c.type);
        EXPECT_EQ(source->frameCount(), 3u);
        EXPECT_EQ(source->pixelWidth(), 20);
        EXPECT_EQ(source->pixelHeight(), 10);
        const auto first = source->decode();
        ASSERT_TRUE(first.has_value()) << first.error().message;
        EXPECT_EQ(pixelAt(*first, 10, 5), kRed);
        // 20 x 10 shrinks to 8 x 4, since (10 * 8 + 10) / 20 rounds down to 4, which puts the
        // centre at (4, 2).
        const auto thumb = source->thumbnail(8);
        ASSERT_TRUE(thumb.has_value()) << thumb.error().message;
        EXPECT_EQ(pixelAt(*thumb, 4, 2), kRed);
    }
}

TEST(ImageSourceTest, GifFrameIsPlacedOnItsCanvasAndClipped) {
    // A 4 x 2 frame at (6, 3) on a 8 x 4 screen: half of it lies outside.
    fx::GifFrame frame{6, 3, 4, 2, std::vector<std::uint8_t>(8, 1)};
    // Of the frame's eight pixels, (6, 3) and (7, 3) fall on the canvas. The picture must keep the
    // screen's size and not grow to hold the rest.
    const auto decoded = ImageSource::create(fx::gif(8, 4, {kRed, kGreen}, {frame}))->decode();
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->width, 8);
    EXPECT_EQ(decoded->height, 4);
    EXPECT_EQ(pixelAt(*decoded, 0, 0)[3], 0);  // uncovered canvas is transparent
    EXPECT_EQ(pixelAt(*decoded, 6, 3), kGreen);
    EXPECT_EQ(pixelAt(*decoded, 7, 3), kGreen);
    EXPECT_EQ(pixelAt(*decoded, 5, 3)[3], 0);

    // An empty first frame counts as a frame and draws nothing. After the header and the two-colour palette
    // (19 bytes): a 0 x 0 descriptor at (2, 1), then LZW data of just clear and end codes.
    Bytes withEmpty = fx::gif(8, 4, {kRed, kGreen}, {frame});
    const std::uint8_t emptyFrame[] = {0x2C, 2, 0, 1, 0, 0, 0, 0, 0, 0x00, 0x02, 0x01, 0x2C, 0x00};
    // 19 is 6 bytes of header, 7 of screen descriptor and 2 palette entries of 3 bytes. A palette
    // of another size would move this insertion point.
    withEmpty.insert(withEmpty.begin() + 19, std::begin(emptyFrame), std::end(emptyFrame));
    const auto empty = ImageSource::create(withEmpty);
    ASSERT_TRUE(empty.has_value()) << empty.error().message;
    EXPECT_EQ(empty->frameCount(), 2u);
    const auto blank = empty->decode();
    ASSERT_TRUE(blank.has_value()) << blank.error().message;
    // The former frame is now the second one, so its green at (6, 3) must not appear.
    EXPECT_EQ(pixelAt(*blank, 6, 3)[3], 0);
}

// A 32 x 16 picture: red top left, green top right, blue bottom left, white bottom right.
TEST(ImageSourceTest, ExifOrientationTurnsJpegsUpright) {
    // Each row gives the upright size and the colours expected in its corners. Orientation 6 is a
    // quarter turn clockwise: blue moves from bottom left to top left, and red from top left to
    // top right.
    const struct {
        int orientation;
        int width, height;
        Rgba topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, 32, 16, kRed, kGreen, kBlue, kWhite}, {2, 32, 16, kGreen, kRed, kWhite, kBlue},
        {3, 32, 16, kWhite, kBlue, kGreen, kRed}, {4, 32, 16, kBlue, kWhite, kRed, kGreen},
        {5, 16, 32, kRed, kBlue, kGreen, kWhite}, {6, 16, 32, kBlue, kRed, kWhite, kGreen},
        {7, 16, 32, kWhite, kGreen, kBlue, kRed}, {8, 16, 32, kGreen, kWhite, kRed, kBlue},
    };
    const Bitmap picture = quadrants(32, 16);
    for (const auto& c : cases) {
        // EXIF data may be written in either byte order, marked MM for big-endian and II for
        // little-endian. Both must give the same orientation.
        for (const bool bigEndian : {true, false}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (bigEndian ? " MM" : " II"));
            const auto source =
                ImageSource::create(fx::jpeg(picture, {.exifOrientation = c.orientation, .exifBigEndian = bigEndian}));
            ASSERT_TRUE(source.has_value()) << source.error().message;
            EXPECT_EQ(static_cast<int>(source->orientation()), c.orientation);
            // The stored width stays 32 even for orientations 5 to 8, whose decoded picture is 16
            // wide.
            EXPECT_EQ(source->pixelWidth(), 32);  // as stored
            const auto upright = source->decode();
            ASSERT_TRUE(upright.has_value()) << upright.error().message;
            ASSERT_EQ(upright->width, c.width);
            ASSERT_EQ(upright->height, c.height);
            // These are the last column and row less two, matching the 2-pixel inset at the top
            // left. For a width of 32, r is 29.
            const int r = upright->width - 3, b = upright->height - 3;
            EXPECT_TRUE(near(pixelAt(*upright, 2, 2), c.topLeft, 12));
            EXPECT_TRUE(near(pixelAt(*upright, r, 2), c.topRight, 12));
            EXPECT_TRUE(near(pixelAt(*upright, 2, b), c.bottomLeft, 12));
            EXPECT_TRUE(near(pixelAt(*upright, r, b), c.bottomRight, 12));

            // The longer side goes from 32 to 8 and the shorter from 16 to 4, so both expected
            // sides are the upright ones divided by 4. This catches a thumbnail sized along the
            // stored axes.
            const auto thumb = source->thumbnail(8);
            ASSERT_TRUE(thumb.has_value()) << thumb.error().message;
            EXPECT_EQ(thumb->width, c.width / 4);
            EXPECT_EQ(thumb->height, c.height / 4);
        }
    }
}

TEST(ImageSourceTest, UnreadableExifLeavesThePictureAsStored) {
    // Values outside 1 to 8 mean nothing.
    for (const int value : {0, 9, 255}) {
        const auto source = ImageSource::create(fx::jpeg(quadrants(32, 16), {.exifOrientation = value}));
        // A meaningless orientation must not cost the user the picture: the source is still made,
        // and reports up.
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->orientation(), ImageOrientation::up) << value;
    }
}

TEST(ImageSourceTest, ThumbnailsFitTheBucketWithoutGrowing) {
    // The expected sides follow the rounding in thumbnail. 960 x 540 in 640 gives (345600 + 480) /
    // 960 = 360, and 641 x 5 gives (3200 + 320) / 641 = 5.
    const struct {
        int width, height, bucket, wantWidth, wantHeight;
    } sizes[] = {
        {540, 960, 320, 180, 320},                              // portrait: the height meets the bucket
        {960, 540, 640, 640, 360},                              // landscape
        {700, 700, 320, 320, 320}, {300, 200, 1280, 300, 200},  // smaller than the bucket: never enlarged
        {320, 100, 320, 320, 100},                              // exactly the bucket
        {1000, 3, 100, 100, 1},                                 // the short side keeps at least one pixel
        {641, 5, 640, 640, 5},
    };
    const std::vector<FormatCase> all = formats();
    for (const auto& s : sizes) {
        const Bitmap picture = quadrants(s.width, s.height);
        for (const auto& f : all) {
            // Four of the ten rows drop out: progressive JPEG, both CMYK variants and interlaced
            // GIF. The remaining six are run at each of the seven sizes.
            if (f.name == "progressive_jpeg" || f.name == "interlaced_gif" || f.name.find("cmyk") != std::string::npos)
                continue;
            SCOPED_TRACE(f.name + " " + std::to_string(s.width) + "x" + std::to_string(s.height) + " in " +
                         std::to_string(s.bucket));
            const auto source = ImageSource::create(f.encode(picture));
            ASSERT_TRUE(source.has_value()) << source.error().message;
            const auto thumb = source->thumbnail(s.bucket);
            ASSERT_TRUE(thumb.has_value()) << thumb.error().message;
            ASSERT_TRUE(thumb->isValid());
            // This bound holds for enlarged-bucket cases as well: 300 x 200 in 1280 stays as it is
            // and is well below the limit.
            EXPECT_LE(std::max(thumb->width, thumb->height), s.bucket);
            EXPECT_EQ(thumb->width, s.wantWidth);
            EXPECT_EQ(thumb->height, s.wantHeight);
            // Very flat pictures cannot show four blocks. In the 100 x 1 thumbnail both sample
            // rows, 1 / 4 and 3 / 4, are row 0.
            if (s.height >= 8) {
                const auto centres = blockCentres(*thumb);
                // Shrinking may blend a little colour across block edges, so 8 is added to the
                // tolerance: exact formats get 8 and lossy ones 20.
                EXPECT_TRUE(near(centres[0], kRed, f.tolerance + 8));
                EXPECT_TRUE(near(centres[3], kWhite, f.tolerance + 8));
            }
        }
    }
}

TEST(ImageSourceTest, ShrinkingAveragesAreasAndIgnoresTransparentColour) {
    // Alternating opaque white and transparent red columns shrink to half-transparent white, not pink.
    Bitmap stripes = Bitmap::ofSize(64, 8);
    // Odd columns are red with alpha 0. The red is there to leak into the result if colours are
    // averaged without weighting them by alpha.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = stripes.row(y) + static_cast<std::size_t>(x) * 4;
            const Rgba c = x % 2 ? Rgba{255, 0, 0, 0} : kWhite;
            std::copy(c.begin(), c.end(), p);
        }
    }
    // Each thumbnail column covers four source columns, two opaque and two clear, so alpha
    // averages 127.5. Weighted by alpha, the colour stays pure white; a plain average would halve
    // green and blue but keep red at 255.
    const auto thumb = ImageSource::create(fx::png(stripes))->thumbnail(16);
    ASSERT_TRUE(thumb.has_value()) << thumb.error().message;
    ASSERT_EQ(thumb->width, 16);
    // The height is (8 * 16 + 32) / 64 = 2.5, cut to 2 by the integer division.
    ASSERT_EQ(thumb->height, 2);
    EXPECT_TRUE(near(pixelAt(*thumb, 7, 1), {255, 255, 255, 128}, 1));
}

TEST(ImageSourceTest, ThumbnailSizeMustBePositive) {
    const auto source = ImageSource::create(fx::png(quadrants(8, 8)));
    ASSERT_TRUE(source.has_value());
    // Zero and negative sizes are refused before any decoding, and the code blames the argument,
    // not the bytes.
    for (const int size : {0, -1}) {
        const auto thumb = source->thumbnail(size);
        ASSERT_FALSE(thumb.has_value());
        EXPECT_EQ(thumb.error().code, ImageError::Code::invalidArgument);
    }
}

TEST(ImageSourceTest, BytesNoDecoderAcceptsAreRefused) {
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"text", toBytes("<html><body>not an image</body></html>")},
        {"bmp", toBytes("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00")},
        {"riff but not webp", toBytes("RIFF\x10\x00\x00\x00WAVEfmt ")},
    };
    for (const auto& [name, bytes] : cases) {
        const auto source = ImageSource::create(bytes);
        ASSERT_FALSE(source.has_value()) << name;
        EXPECT_EQ(source.error().code, ImageError::Code::unsupportedFormat) << name;
        EXPECT_FALSE(source.error().message.empty());
    }
    // A null pointer takes the other overload of create, which has to return an error without
    // dereferencing it.
    EXPECT_FALSE(ImageSource::create(std::shared_ptr<const Bytes>()).has_value());
}

// The decode of bytes that must fail, whether making the source or decoding it notices.
ImageResult<Bitmap> decodeAll(const Bytes& bytes) {
    auto source = ImageSource::create(bytes);
    if (!source) return std::unexpected(source.error());
    // Shrinking runs before the full decode, so both must succeed for bytes to count as good. The
    // small picture itself is dropped, and the first error met is returned.
    auto thumb = source->thumbnail(16);
    if (!thumb) return thumb;
    return source->decode();
}

TEST(ImageSourceTest, TruncatedOrDamagedPicturesAreErrorsNotPartialPictures) {
    const Bitmap picture = fx::photoLike(64, 48);
    const std::vector<std::pair<std::string, Bytes>> whole = {
        {"jpeg", fx::jpeg(picture)},
        {"progressive jpeg", fx::jpeg(picture, {.progressive = true})},
        {"png", fx::png(picture)},
        {"interlaced png", fx::png(picture, {.interlaced = true})},
        {"webp", fx::webp(picture)},
        {"lossless webp", fx::webp(picture, true)},
        {"animated webp", fx::animatedWebp({fx::solid(8, 8, kRed), fx::solid(8, 8, kBlue)})},
        {"gif", quadrantGif(64, 48)},
        {"apng", fx::apng({fx::solid(8, 8, kRed), fx::solid(8, 8, kBlue)})},
    };
    for (const auto& [name, bytes] : whole) {
        // The whole file must decode first, otherwise the failures below would prove nothing about
        // the cut.
        ASSERT_TRUE(decodeAll(bytes).has_value()) << name;
        // The cuts fall inside the signature, among the headers, within the data and one byte
        // short of the end. keep is not compared with the size, so a picture added to the list
        // must encode to at least 20 bytes.
        for (const std::size_t keep :
             {std::size_t{4}, std::size_t{20}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            const auto result = decodeAll(cut);
            ASSERT_FALSE(result.has_value()) << name << " cut to " << keep << " bytes";
            // The exact code depends on where the cut falls: four bytes of a PNG no longer match
            // its signature and give unsupportedFormat. invalidArgument would wrongly blame the
            // caller.
            EXPECT_NE(result.error().code, ImageError::Code::invalidArgument) << name;
        }
    }

    // Damage the checksum of the PNG's image data.
    Bytes png = fx::png(picture);
    const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
    ASSERT_NE(idat, png.end());
    // A PNG chunk is a big-endian length, a four-byte type, the data and a checksum, so the length
    // is read from the four bytes just before the type.
    const std::uint32_t length = static_cast<std::uint32_t>(idat[-4]) << 24 |
                                 static_cast<std::uint32_t>(idat[-3]) << 16 |
                                 static_cast<std::uint32_t>(idat[-2]) << 8 | idat[-1];
    // Skipping the type and the data lands on the first checksum byte. XOR with 0xFF changes it
    // whatever its value, while the image data stays intact.
    idat[4 + length] ^= 0xFF;
    const auto damaged = decodeAll(png);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().code, ImageError::Code::malformed);

    // Garbage after a valid signature.
    for (const std::string& prefix : {std::string("\xFF\xD8\xFF", 3), std::string("\x89PNG\r\n\x1A\n"),
                                      std::string("GIF89a"), std::string("RIFF\x40\x00\x00\x00WEBP", 12)}) {
        // The RIFF prefix is built with an explicit length because it holds zero bytes, which
        // would end an ordinary C string early.
        Bytes junk = toBytes(prefix);
        // The filler is a fixed sequence, so a failure can be repeated. 37 is odd, so the 64
        // values are all different modulo 256.
        for (int i = 0; i < 64; ++i) junk.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        EXPECT_FALSE(decodeAll(junk).has_value()) << prefix;
    }
}

TEST(ImageSourceTest, ProgressiveJpegsWithEndlessScansAreRefused) {
    // Each scan is a pass over the whole picture; hundreds of them from a few bytes are a way to stall decoding.
    const auto source = ImageSource::create(fx::jpeg(quadrants(16, 16), {.scanPerCoefficientBit = true}));
    // Making the source succeeds because it reads headers and does not walk the scans. The refusal
    // has to come from decode.
    ASSERT_TRUE(source.has_value()) << source.error().message;
    const auto decoded = source->decode();
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().code, ImageError::Code::malformed);
    // Other damage is reported as malformed too, so the message is searched to make sure that the
    // scan limit was the cause.
    EXPECT_NE(decoded.error().message.find("scans"), std::string::npos) << decoded.error().message;
}

// Patches a big-endian 16-bit value.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
// Writes the high half first: 10000, which is 0x2710, is stored as 00 00 27 10.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// The picture with its declared size changed in the header (the pixel data stays small).
Bytes declaring(const std::string& format, std::uint32_t width, std::uint32_t height) {
    if (format == "png") {
        Bytes b = fx::png(fx::solid(4, 4, kRed));
        put32(b, 16, width);  // IHDR body starts after signature (8), length and type (8)
        put32(b, 20, height);
        return b;
    }
    if (format == "jpeg") {
        Bytes b = fx::jpeg(fx::solid(8, 8, kRed));
        // The search begins after the two-byte start marker. The bound i + 9 keeps the last byte
        // written, i + 8, inside the buffer.
        for (std::size_t i = 2; i + 9 < b.size(); ++i) {
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {  // baseline frame header: length, precision, height, width
                // Two marker bytes, two of length and one of precision put the height at offset 5.
                // JPEG stores it ahead of the width.
                put16(b, i + 5, height);
                put16(b, i + 7, width);
                break;
            }
        }
        return b;
    }
    if (format == "gif") {
        Bytes b = fx::gif(4, 4, {kRed, kGreen}, {{0, 0, 4, 4, std::vector<std::uint8_t>(16, 0)}});
        // The low byte goes first, unlike in put16: 16385, or 0x4001, is stored as 01 40.
        b[6] = static_cast<std::uint8_t>(width);  // logical screen, little-endian
        b[7] = static_cast<std::uint8_t>(width >> 8);
        b[8] = static_cast<std::uint8_t>(height);
        b[9] = static_cast<std::uint8_t>(height >> 8);
        return b;
    }
    // An animation may have a canvas larger than its frames; VP8X holds width - 1 and height - 1 in 24 bits.
    Bytes b = fx::animatedWebp({fx::solid(4, 4, kRed), fx::solid(4, 4, kBlue)});
    // A width of 10000 is held as 9999, or 0x270F, and stored as 0F 27 00. Both sides must be at
    // least 1, as 0 would wrap around in the unsigned subtraction.
    for (int i = 0; i < 3; ++i) {
        b[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((width - 1) >> (8 * i));
        b[27 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((height - 1) >> (8 * i));
    }
    return b;
}

TEST(ImageSourceTest, DeclaredSizesBeyondTheCapAreRefusedUpFront) {
    // The rows straddle both limits. 16384 x 16384 has permitted sides but 268,435,456 pixels, so
    // it shows that the pixel count is checked separately from the sides.
    const struct {
        std::uint32_t width, height;
        bool accepted;
    } sizes[] = {
        {16384, 100, true},                           // the longest side allowed
        {16385, 100, false},                          // one pixel wider
        {100, 16385, false},   {10000, 10000, true},  // exactly 100 megapixels
        {10000, 10001, false},                        // one row more
        {16384, 16384, false},
    };
    // Any name other than the first three makes declaring build a WebP, so a new format needs its
    // own branch there.
    for (const std::string format : {"png", "jpeg", "gif", "webp"}) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(format + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
            const auto source = ImageSource::create(declaring(format, s.width, s.height));
            if (s.accepted) {
                // The header passes; the small pixel data then cannot fill the picture.
                ASSERT_TRUE(source.has_value()) << source.error().message;
                // Accepted sizes are not decoded, as the pixel data behind them is only a few
                // pixels across.
                EXPECT_EQ(source->pixelWidth(), static_cast<int>(s.width));
            } else {
                ASSERT_FALSE(source.has_value());
                EXPECT_EQ(source.error().code, ImageError::Code::tooLarge) << source.error().message;
            }
        }
    }
    // A real picture at the longest side decodes.
    const auto wide = ImageSource::create(fx::png(fx::solid(16384, 1, kGreen)));
    ASSERT_TRUE(wide.has_value());
    const auto decoded = wide->decode();
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(pixelAt(*decoded, 16383, 0), kGreen);
}

TEST(ImageSourceTest, SnapshotsDrawDecodedPictures) {
    const auto decoded = ImageSource::create(fx::jpeg(quadrants(40, 20)))->decode();
    ASSERT_TRUE(decoded.has_value());
    // At scale 2 the 40 x 20 pixels become an image of 20 x 10 points, which is also the size of
    // the view's frame below.
    auto image = ui::Image::fromBitmap(*decoded, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (ui::Size{20, 10}));
    // An empty bitmap gives a null image, so callers have to test the result.
    EXPECT_EQ(ui::Image::fromBitmap(Bitmap{}), nullptr);

    auto view = std::make_shared<ui::ImageView>(image);
    view->setFrame({0, 0, 20, 10});
    // Drawing 20 points at scale 2 gives 40 pixels again, so drawn pixels line up one to one with
    // decoded ones.
    const auto drawn = ui::Snapshot::image(*view, {.scale = 2});
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->pixelWidth(), 40);
    // The row length of 40 pixels is written into the offset, which relies on the width check just
    // above and on rows without padding.
    const auto at = [&](int x, int y) {
        const std::uint8_t* p =
            drawn->rgba().data() + (static_cast<std::size_t>(y) * 40 + static_cast<std::size_t>(x)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    // The samples lie five or six pixels in from the edges, well inside blocks of 20 x 10 pixels.
    EXPECT_TRUE(near(at(5, 5), kRed, 12));
    EXPECT_TRUE(near(at(34, 5), kGreen, 12));
    EXPECT_TRUE(near(at(5, 15), kBlue, 12));
    EXPECT_TRUE(near(at(34, 15), kWhite, 12));
}

TEST(ImageSourceTest, ImagesFromPngBytesUseTheSameDecoder) {
    const auto image = ui::Image::decodePng(fx::png(quadrants(8, 8)), 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 8);
    // The first byte is the red channel of the top left pixel, which lies in the red block.
    EXPECT_EQ(image->rgba()[0], 255);
    EXPECT_EQ(ui::Image::decodePng(fx::jpeg(quadrants(8, 8))), nullptr);  // PNG only
    Bytes cut = fx::png(quadrants(8, 8));
    // Losing just the final byte must already give null and not a partly drawn image.
    cut.pop_back();
    EXPECT_EQ(ui::Image::decodePng(cut), nullptr);
}

}  // namespace
}  // namespace qor::platform::image
