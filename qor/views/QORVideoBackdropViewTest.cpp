#include "qor/views/QORVideoBackdropView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/url/URL.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdImageView.h"
#include "testing/ImageFixtures.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScript;
using platform::media::MediaScriptRegistry;
using platform::ui::Color;
using platform::ui::Image;
namespace fixtures = testkit::ImageFixtures;

// The colour at the middle of a picture.
Color middle(const Image& image) {
    const std::size_t at =
        (static_cast<std::size_t>(image.pixelHeight() / 2) * image.pixelWidth() + image.pixelWidth() / 2) * 4;
    const auto& p = image.rgba();
    return Color::rgb(p[at] / 255.0, p[at + 1] / 255.0, p[at + 2] / 255.0, p[at + 3] / 255.0);
}

class BackdropTest : public ::testing::Test {
protected:
    BackdropTest() {
        MediaScriptRegistry::shared().reset();
        QORAdImageView::removeCachedImages();
        ImageRequestPool::shared().removeCachedData();
        server_.start();
        const auto green = fixtures::png(fixtures::solid(60, 40, {0, 200, 0, 255}));
        server_.route("GET", "/cover.png", [green](const testkit::LoopbackServer::Request&) {
            return testkit::LoopbackServer::Response{.body = std::string(green.begin(), green.end()),
                                                     .contentType = "image/png"};
        });
        video("https://v.example.com/red.mp4", Image::filled({40, 30}, Color::rgb(1, 0, 0)));
        video("https://v.example.com/blue.mp4", Image::filled({40, 30}, Color::rgb(0, 0, 1)));
    }
    ~BackdropTest() override {
        backdrop_.reset();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
        server_.stop();
    }

    static void video(const char* url, std::shared_ptr<const Image> still) {
        MediaScript script;
        script.stillImage = std::move(still);
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(url), script);
    }
    bool waitShown() {
        return MainLoop::shared().runUntil([&] { return backdrop_->imageView().alpha() > 0.9; }, 20);
    }

    testkit::LoopbackServer server_;
    std::shared_ptr<QORVideoBackdropView> backdrop_ = std::make_shared<QORVideoBackdropView>();
};

TEST_F(BackdropTest, NothingToShowKeepsThePlainColourUnderTheVeil) {
    backdrop_->configure("  ", "\n");
    MainLoop::shared().drain();
    EXPECT_EQ(backdrop_->imageView().alpha(), 0);
    EXPECT_EQ(backdrop_->imageView().image(), nullptr);
    EXPECT_FALSE(backdrop_->imageView().currentURLString());
    EXPECT_EQ(backdrop_->backgroundColor(), Color::rgb(0.17, 0.19, 0.23));
    EXPECT_EQ(backdrop_->tintView().backgroundColor(), Color::black().withAlpha(0.16));
    EXPECT_FALSE(backdrop_->isUserInteractionEnabled());
}

TEST_F(BackdropTest, AVideoThatIsNotOnTheWebIsNeverRead) {
    video("file:///tmp/red.mp4", Image::filled({40, 30}, Color::rgb(1, 0, 0)));
    backdrop_->configure("", "file:///tmp/red.mp4");
    EXPECT_FALSE(MainLoop::shared().runUntil([&] { return backdrop_->imageView().alpha() > 0.9; }, 0.3));
    EXPECT_EQ(backdrop_->imageView().image(), nullptr);
    EXPECT_EQ(backdrop_->backgroundColor(), Color::rgb(0.17, 0.19, 0.23));
}

TEST_F(BackdropTest, TheCoverIsBlurredAndShownAndAFailingCoverFallsBackToAVideoFrame) {
    backdrop_->configure(server_.baseUrl() + "/cover.png", "https://v.example.com/red.mp4");
    ASSERT_TRUE(waitShown());
    EXPECT_EQ(backdrop_->imageView().alpha(), QORVideoBackdropView::shownAlpha);
    EXPECT_GT(middle(*backdrop_->imageView().image()).green, 0.7);

    backdrop_->configure(server_.baseUrl() + "/missing.png", " https://v.example.com/red.mp4 ");
    EXPECT_EQ(backdrop_->imageView().alpha(), 0);
    ASSERT_TRUE(waitShown());
    EXPECT_GT(middle(*backdrop_->imageView().image()).red, 0.9);
}

TEST_F(BackdropTest, OnlyTheLatestConfigurationsPictureIsEverShown) {
    // Frames and blurs run in order on one queue, so once blue's picture is up every result of red has come
    // back and been dropped.
    backdrop_->configure("", "https://v.example.com/red.mp4");
    backdrop_->configure("", "https://v.example.com/blue.mp4");
    ASSERT_TRUE(waitShown());
    EXPECT_GT(middle(*backdrop_->imageView().image()).blue, 0.9);

    backdrop_->configure("", "https://v.example.com/red.mp4");
    backdrop_->reset();
    EXPECT_EQ(backdrop_->imageView().image(), nullptr);
    EXPECT_EQ(backdrop_->imageView().alpha(), 0);
    backdrop_->configure("", "https://v.example.com/blue.mp4");
    ASSERT_TRUE(waitShown());
    EXPECT_GT(middle(*backdrop_->imageView().image()).blue, 0.9);
}

TEST_F(BackdropTest, TheSameConfigurationAskedForAgainKeepsItsDownloadAndPicture) {
    const std::string cover = server_.baseUrl() + "/cover.png";
    backdrop_->configure(cover, "");
    backdrop_->configure(" " + cover + " ", "");
    ASSERT_TRUE(waitShown());
    const auto shown = backdrop_->imageView().image();
    backdrop_->configure(cover, "");
    EXPECT_EQ(backdrop_->imageView().image(), shown) << "no flash";
    std::size_t downloads = 0;
    for (const auto& request : server_.received()) downloads += request.path == "/cover.png" ? 1 : 0;
    EXPECT_EQ(downloads, 1u);

    // Anything else, or the same after a reset, starts over (seen with no decoded picture cached, which would
    // show at once).
    QORAdImageView::removeCachedImages();
    backdrop_->configure(cover, "https://v.example.com/red.mp4");
    EXPECT_NE(backdrop_->imageView().image(), shown);
    EXPECT_EQ(backdrop_->imageView().alpha(), 0);
    ASSERT_TRUE(waitShown());
    backdrop_->reset();
    QORAdImageView::removeCachedImages();
    backdrop_->configure(cover, "https://v.example.com/red.mp4");
    EXPECT_EQ(backdrop_->imageView().alpha(), 0);
    EXPECT_TRUE(waitShown());
}

// A feed binds one ad's picture again and again: its blur is made once per picture and size, kept beside the
// decoded picture, and shown with it at once; it leaves the cache with the picture.
TEST_F(BackdropTest, TheBlurOfACachedCoverIsMadeOncePerSizeAndLeavesWithThePicture) {
    const std::string cover = server_.baseUrl() + "/cover.png";
    const auto sized = [](double width, double height) {
        auto view = std::make_shared<QORVideoBackdropView>(platform::ui::Rect{0, 0, width, height});
        view->layoutIfNeeded();
        return view;
    };
    const auto shownAfterLoad = [&](const std::shared_ptr<QORVideoBackdropView>& view) {
        view->configure(cover, "");
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return view->imageView().alpha() > 0.9; }, 20));
        return view->imageView().image();
    };
    const auto small = sized(60, 40);
    const auto blurred = shownAfterLoad(small);
    ASSERT_TRUE(blurred);

    // Another view of that size, in the same turn of the main loop: the blur made before, not one made again.
    const auto again = sized(60, 40);
    again->configure(cover, "");
    EXPECT_EQ(again->imageView().image(), blurred);
    EXPECT_EQ(again->imageView().alpha(), QORVideoBackdropView::shownAlpha);

    // At another size the picture is decoded for that size and blurred on its own; and a reduced blur is another.
    const auto large = sized(300, 200);
    const auto largeBlurred = shownAfterLoad(large);
    ASSERT_TRUE(largeBlurred);
    EXPECT_NE(largeBlurred, blurred);
    const auto reduced = sized(60, 40);
    reduced->setKeepsReducedBlur(true);
    reduced->configure(cover, "");
    EXPECT_EQ(reduced->imageView().alpha(), 0) << "made anew";
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return reduced->imageView().alpha() > 0.9; }, 20));
    EXPECT_NE(reduced->imageView().image(), blurred);
    const auto smallAgain = sized(60, 40);
    smallAgain->configure(cover, "");
    EXPECT_EQ(smallAgain->imageView().image(), blurred);

    // The cache lets go of the picture: its blurs go with it, and the next view blurs the picture anew.
    for (const auto& view : {small, again, smallAgain}) view->reset();
    QORAdImageView::removeCachedImages();
    EXPECT_EQ(blurred.use_count(), 1) << "only this test holds it";
    const auto afterwards = sized(60, 40);
    afterwards->configure(cover, "");
    EXPECT_EQ(afterwards->imageView().alpha(), 0);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return afterwards->imageView().alpha() > 0.9; }, 20));
    EXPECT_NE(afterwards->imageView().image(), blurred);
}

TEST_F(BackdropTest, AReducedBlurKeepsAQuarterOfThePixelsPerSideAtTheSameSizeInPoints) {
    backdrop_->setKeepsReducedBlur(true);
    backdrop_->configure(server_.baseUrl() + "/cover.png", "");
    ASSERT_TRUE(waitShown());
    const auto shown = backdrop_->imageView().image();
    EXPECT_EQ(shown->pixelWidth(), 15);
    EXPECT_EQ(shown->pixelHeight(), 10);
    EXPECT_DOUBLE_EQ(shown->size().width, 60);
    EXPECT_DOUBLE_EQ(shown->size().height, 40);
    EXPECT_GT(middle(*shown).green, 0.7);
}

TEST(QORVideoBackdropViewBlur, BlurringSpreadsAnEdgeAndKeepsTheScale) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const std::uint8_t v = x < 20 ? 0 : 255;
            pixels.insert(pixels.end(), {v, v, v, 255});
        }
    }
    const auto sharp = Image::fromPixels(40, 20, pixels, 2);
    const auto soft = QORVideoBackdropView::blurred(*sharp);
    ASSERT_TRUE(soft);
    EXPECT_EQ(soft->scale(), 2);
    EXPECT_EQ(soft->pixelWidth(), 40);
    const double atEdge = middle(*soft).red;
    EXPECT_GT(atEdge, 0.3);
    EXPECT_LT(atEdge, 0.7);
    EXPECT_EQ(QORVideoBackdropView::blurred(*Image::systemSymbol("xmark")), nullptr);
}

// A clip's resolution does not change how soft its backdrop looks: one picture at two resolutions, blurred for one
// view, gives one edge profile in the view's points; and the picture's own edges keep their colour.
TEST(QORVideoBackdropViewBlur, TheRadiusIsInPointsOfTheViewAndTheEdgesKeepTheirColour) {
    const auto edge = [](int width, int height) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t v = x < width / 2 ? 0 : 255;
                pixels.insert(pixels.end(), {v, 40, 200, 255});
            }
        }
        return Image::fromPixels(width, height, pixels);
    };
    const platform::ui::Size view{200, 100};
    const auto small = QORVideoBackdropView::blurred(*edge(160, 80), view);
    const auto large = QORVideoBackdropView::blurred(*edge(640, 320), view);
    ASSERT_TRUE(small && large);
    EXPECT_DOUBLE_EQ(QORVideoBackdropView::blurPixelRadius(*edge(640, 320), view),
                     4 * QORVideoBackdropView::blurPixelRadius(*edge(160, 80), view));
    // A view of no size yet: blurRadius points of the picture itself.
    const auto sharp = Image::fromPixels(2, 2, std::vector<std::uint8_t>(16, 255), 3);
    EXPECT_DOUBLE_EQ(QORVideoBackdropView::blurPixelRadius(*sharp, {}), QORVideoBackdropView::blurRadius * 3);
    const auto at = [](const Image& image, double fraction, int y, int channel) {
        const int x = std::clamp(static_cast<int>(fraction * image.pixelWidth()), 0, image.pixelWidth() - 1);
        return image.rgba()[(static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4 + channel] / 255.0;
    };
    // Points 10 and 20 to either side of the edge, in the view of 200 points.
    for (const double point : {80.0, 90.0, 110.0, 120.0}) {
        SCOPED_TRACE(point);
        EXPECT_NEAR(at(*small, point / 200, 40, 0), at(*large, point / 200, 160, 0), 0.05);
    }
    EXPECT_GT(at(*large, 90.0 / 200, 160, 0), 0.1) << "the blur reaches 10 points across the edge";
    for (const auto& image : {small, large}) {
        for (const int y : {0, image->pixelHeight() - 1}) {
            EXPECT_NEAR(at(*image, 0, y, 0), 0, 0.01);
            EXPECT_NEAR(at(*image, 1, y, 0), 1, 0.01);
            EXPECT_NEAR(at(*image, 0, y, 2), 200 / 255.0, 0.01);
            EXPECT_NEAR(at(*image, 1, y, 3), 1, 0.01) << "no see-through edge";
        }
    }
}

// The reduced copy looks like the full one scaled down: the same edge profile at the same points.
TEST(QORVideoBackdropViewBlur, TheReducedBlurMatchesTheFullBlurAtASixteenthOfThePixels) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            const std::uint8_t v = x < 200 ? 0 : 255;
            pixels.insert(pixels.end(), {v, v, v, 255});
        }
    }
    const auto sharp = Image::fromPixels(400, 200, pixels, 2);
    const auto full = QORVideoBackdropView::blurred(*sharp);
    const auto reduced = QORVideoBackdropView::blurredReduced(*sharp);
    ASSERT_TRUE(full);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->pixelWidth(), 100);
    EXPECT_EQ(reduced->pixelHeight(), 50);
    EXPECT_DOUBLE_EQ(reduced->size().width, sharp->size().width);
    EXPECT_DOUBLE_EQ(reduced->size().height, sharp->size().height);
    EXPECT_EQ(reduced->rgba().size() * 16, full->rgba().size());
    const auto red = [](const Image& image, int x) {
        return image.rgba()[(static_cast<std::size_t>(image.pixelHeight() / 2) * image.pixelWidth() + x) * 4] / 255.0;
    };
    for (int x = 0; x < 100; ++x) {
        // Reduced pixel x covers full pixels 4x .. 4x + 3.
        const double fullMean =
            (red(*full, 4 * x) + red(*full, 4 * x + 1) + red(*full, 4 * x + 2) + red(*full, 4 * x + 3)) / 4;
        EXPECT_NEAR(red(*reduced, x), fullMean, 0.08) << "column " << x;
    }
    // Pictures too small to shrink get the plain blur; a symbol has no pixels.
    const auto dot = Image::fromPixels(1, 1, {10, 20, 30, 255});
    ASSERT_TRUE(QORVideoBackdropView::blurredReduced(*dot));
    EXPECT_EQ(QORVideoBackdropView::blurredReduced(*dot)->pixelWidth(), 1);
    EXPECT_EQ(QORVideoBackdropView::blurredReduced(*Image::systemSymbol("xmark")), nullptr);
}

}  // namespace
}  // namespace qor
