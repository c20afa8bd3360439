/*
 * Exercises image lookup, pixel and symbol images, and the placement arithmetic of image views.
 * The fixture redirects the shared bundle folder to a temporary directory for each of its tests
 * and puts the old one back afterwards. Its PNG files are rendered from a plain coloured view
 * through Snapshot, so the lookup test also relies on that path working. The image view test needs
 * no files and runs without the fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {
namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("qor-image-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Read before the override, because the bundle folder is static state that outlives the
        // fixture and TearDown must restore it.
        previous = Image::bundleFolder();
        Image::setBundleFolder(folder.string());
    }
    void TearDown() override {
        Image::setBundleFolder(previous);
        std::filesystem::remove_all(folder);
    }
    // A PNG of `w` x `h` pixels in one colour.
    void writePng(const std::string& file, int w, int h) {
        auto v = View::make(Rect{0, 0, static_cast<double>(w), static_cast<double>(h)});
        v->setBackgroundColor(Color::rgb(0, 0.5, 1));
        // A failed ASSERT leaves only this helper; the calling test goes on and fails later at its
        // own checks.
        ASSERT_TRUE(Snapshot::writePng(*v, (folder / file).string()));
    }

    std::filesystem::path folder;
    std::string previous;
};

TEST_F(ImageTest, NamedImagesComeFromTheBundleFolderWithTheirScale) {
    writePng("icon@2x.png", 44, 22);
    writePng("logo.png", 10, 10);
    // The lookup leaves out both the suffix and the extension: 44 x 22 pixels at scale 2 give 22 x
    // 11 points.
    auto icon = Image::named("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->name(), "icon");
    EXPECT_DOUBLE_EQ(icon->scale(), 2);
    EXPECT_EQ(icon->pixelWidth(), 44);
    EXPECT_EQ(icon->size(), (Size{22, 11}));
    EXPECT_EQ(icon->rgba()[2], 255);  // blue channel, straight alpha

    auto logo = Image::named("logo.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), (Size{10, 10}));

    EXPECT_EQ(Image::named("missing"), nullptr);
    // Only plain names inside the folder.
    std::filesystem::create_directories(folder / "sub");
    // The file really exists, so the null result below shows that the name is refused, not that
    // the file is absent.
    writePng("sub/inner.png", 4, 4);
    EXPECT_EQ(Image::named("sub/inner"), nullptr);
    EXPECT_EQ(Image::named("../logo"), nullptr);
    // Not a PNG.
    EXPECT_EQ(Image::decodePng({'n', 'o', 'p', 'e'}), nullptr);
}

TEST_F(ImageTest, PixelsSymbolsAndRenderingModes) {
    EXPECT_EQ(Image::fromPixels(2, 2, std::vector<std::uint8_t>(15)), nullptr);  // one byte short
    // Two pixels of four bytes each, 2 x 1 x 4 = 8; at scale 2 they measure 1 x 0.5 points.
    auto px = Image::fromPixels(2, 1, {255, 0, 0, 255, 0, 255, 0, 128}, 2);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->size(), (Size{1, 0.5}));

    auto symbol = Image::systemSymbol("speaker.slash.fill", 14, Font::Weight::semibold);
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isSymbol());
    EXPECT_EQ(symbol->symbolName(), "speaker.slash.fill");
    EXPECT_EQ(symbol->size(), (Size{14, 14}));
    EXPECT_EQ(symbol->symbolWeight(), Font::Weight::semibold);
    EXPECT_EQ(symbol->renderingMode(), ImageRenderingMode::alwaysTemplate);
    auto original = px->withRenderingMode(ImageRenderingMode::alwaysOriginal);
    EXPECT_EQ(original->renderingMode(), ImageRenderingMode::alwaysOriginal);
    EXPECT_EQ(px->renderingMode(), ImageRenderingMode::automatic);
}

TEST(ImageViewTest, PlacesTheImageByContentMode) {
    const Rect bounds{0, 0, 100, 50};
    const Size image{20, 10};
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    // Image and bounds are both 2:1, so aspect fit covers the bounds exactly. Centring gives x =
    // 50 - 10 = 40 and y = 25 - 5 = 20.
    const Case cases[] = {
        {ContentMode::scaleToFill, {0, 0, 100, 50}},  {ContentMode::scaleAspectFit, {0, 0, 100, 50}},
        {ContentMode::center, {40, 20, 20, 10}},      {ContentMode::topLeft, {0, 0, 20, 10}},
        {ContentMode::bottomRight, {80, 40, 20, 10}}, {ContentMode::top, {40, 0, 20, 10}},
    };
    for (const Case& t : cases) EXPECT_EQ(ImageView::contentRect(t.mode, image, bounds), t.expected);
    // Fit letterboxes, fill crops.
    EXPECT_EQ(ImageView::contentRect(ContentMode::scaleAspectFit, {10, 10}, bounds), (Rect{25, 0, 50, 50}));
    // The side ratios are 10 and 5. Fill takes 10, giving 100 x 100, and centring puts y at (50 -
    // 100) / 2 = -25.
    EXPECT_EQ(ImageView::contentRect(ContentMode::scaleAspectFill, {10, 10}, bounds), (Rect{0, -25, 100, 100}));

    auto view = std::make_shared<ImageView>();
    EXPECT_EQ(view->intrinsicContentSize().width, noIntrinsicMetric);
    view->setImage(Image::filled({30, 20}, Color::black(), 3));
    EXPECT_EQ(view->intrinsicContentSize(), (Size{30, 20}));
    EXPECT_FALSE(view->isUserInteractionEnabled());
}

}  // namespace
}  // namespace qor::platform::ui
