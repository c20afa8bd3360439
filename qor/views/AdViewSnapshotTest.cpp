/*
 * Draws two kinds of ad view and checks that the pictures have the right pixel size and enough
 * colours not to be blank. Each test puts a view in the fixture's window, binds it, waits for its
 * media and passes it to expectDrawn(), which draws it once as an image and once as PNG bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORImageOnlyAdView.h"
#include "testing/AdViewFixture.h"

namespace qor {
namespace {

using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::Snapshot;

// Distinct colours among every 7th pixel: a blank or one-colour drawing has one.
std::size_t colourCount(const Image& image) {
    std::set<std::uint32_t> colours;
    const auto& rgba = image.rgba();
    // The bound keeps a pixel's four bytes inside the buffer; an empty buffer gives 0 colours.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
        // Packs the four channels into one number to compare whole pixels. The casts come before
        // the shifts because a byte of 128 or more, promoted to int, would not fit after a shift
        // by 24.
        colours.insert(static_cast<std::uint32_t>(rgba[i]) << 24 | static_cast<std::uint32_t>(rgba[i + 1]) << 16 |
                       static_cast<std::uint32_t>(rgba[i + 2]) << 8 | rgba[i + 3]);
    }
    return colours.size();
}

class AdViewSnapshotTest : public testkit::AdViewFixture {
protected:
    QORAdDisplayModel model() {
        Bid bid{.id = "b1", .title = "Fresh coffee", .desc = "Roasted this morning", .actionText = "Order"};
        bid.images = std::vector<std::string>{url("/img/snapshot.png")};
        return QORDisplayModelMapper::map(bid, std::nullopt);
    }
    // The view drawn at twice its size, and as PNG bytes at the default: the screen's scale (3), for it is in
    // a window.
    void expectDrawn(const platform::ui::View& view, Rect frame) {
        const auto image = Snapshot::image(view, Snapshot::Options{.scale = 2, .background = std::nullopt});
        // A failed ASSERT leaves this helper but not the test that called it, so callers keep
        // expectDrawn() as their last step.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelWidth(), static_cast<int>(frame.width() * 2));
        EXPECT_EQ(image->pixelHeight(), static_cast<int>(frame.height() * 2));
        EXPECT_GT(colourCount(*image), 50u) << "the picture, its backdrop and the controls show";
        const auto png = Snapshot::png(view);
        const auto decoded = Image::decodePng(png);
        ASSERT_NE(decoded, nullptr);
        // The 343 by 240 card gives 1029 by 720 pixels here and 686 by 480 in the image above.
        EXPECT_EQ(decoded->pixelWidth(), static_cast<int>(frame.width() * 3));
        EXPECT_EQ(decoded->pixelHeight(), static_cast<int>(frame.height() * 3));
    }
};

TEST_F(AdViewSnapshotTest, TheCardDrawsItsPictureTextsAndControls) {
    const Rect frame{0, 0, 343, 240};
    auto card = std::make_shared<QORAdObjectCardView>(frame);
    window_->addSubview(card);
    card->bind(model(), QORAdType::native, makeBridge(), {}, std::nullopt, QORAdObjectCardView::initialExposureConfig);
    window_->layoutIfNeeded();
    // Drawing waits for the media, since a picture still loading would be missing from the colours
    // counted.
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    expectDrawn(*card, frame);
}

TEST_F(AdViewSnapshotTest, TheImageOnlyViewDrawsItsPictureAndControls) {
    const Rect frame{0, 0, 375, 300};
    auto view = std::make_shared<QORImageOnlyAdView>(frame);
    window_->addSubview(view);
    view->bind(model(), makeBridge(), std::nullopt, QORImageOnlyAdView::initialExposureConfig);
    window_->layoutIfNeeded();
    ASSERT_TRUE(waitFor([&] { return view->isMediaReady(); }));
    expectDrawn(*view, frame);
}

// Text drawing leaves font caches behind that the leak checker would report at exit.
class FontCacheRelease : public ::testing::Environment {
public:
    void TearDown() override { Snapshot::releaseFontCachesAtExit(); }
};
// The initializer registers the environment before the tests run, without a main() of its own.
// GoogleTest takes ownership of the object, so it is not deleted here, and calls TearDown() after
// the tests have finished.
const auto* const fontCacheRelease = ::testing::AddGlobalTestEnvironment(new FontCacheRelease);

}  // namespace
}  // namespace qor
