/*
 * Checks which lists of immersive items pass validation, and how the pager view lays out its
 * content area and answers touch. The item tests build small ads and compare the error returned
 * with a table. The view tests put a real view in a window, inject touches on a manual clock,
 * drain the main loop, and then read the swipe callbacks and the content area's transform.
 */
#include "qor/formats/instream/QORImmersiveVideoView.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "qor/formats/instream/QORImmersiveVideoItem.h"
#include "qor/formats/instream/testdata/InstreamFixtures.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Window.h"

namespace qor {
namespace {

using instream_testing::videoAd;
using platform::ui::EdgeInsets;
using platform::ui::Point;
using platform::ui::Rect;
using ImmersiveErrorKind = QORImmersiveVideoValidationError::Kind;

// The size is written onto the ad after it is built, so a test can leave a side absent or set it
// to zero. The id and bid id go in untrimmed, which lets the id tests see what the item does with
// blanks.
QORImmersiveVideoItem immersiveItem(std::optional<std::string> id, std::string url = "https://v.example.com/i.mp4",
                                    std::optional<std::int64_t> width = 1080, std::optional<std::int64_t> height = 1920,
                                    std::string bidId = "bid") {
    QORVideoAdData ad = videoAd(bidId, url);
    ad.videoAsset.width = width;
    ad.videoAsset.height = height;
    return QORImmersiveVideoItem(id, ad, false);
}

// The 1 and 2 in these calls are there only to reach the bid id argument. An id that is blank
// after trimming counts as absent, and the bid id that replaces it is trimmed too.
TEST(ImmersiveVideoItemTest, IdsAreTrimmedAndFallBackToTheBid) {
    EXPECT_EQ(immersiveItem("  a \n").id, "a");
    EXPECT_EQ(immersiveItem(std::nullopt, "https://v.example.com/i.mp4", 1, 2, " bid-7 ").id, "bid-7");
    EXPECT_EQ(immersiveItem("   ", "https://v.example.com/i.mp4", 1, 2, "bid-8").id, "bid-8");
    EXPECT_EQ(immersiveItem(std::nullopt, "https://v.example.com/i.mp4", 1, 2, "  ").id, "");
}

TEST(ImmersiveVideoItemTest, ValidationTable) {
    using E = QORImmersiveVideoValidationError;
    struct Case {
        const char* name;
        std::vector<QORImmersiveVideoItem> items;
        std::optional<E> expected;
    };
    const auto blank = [](std::string url = "https://v.example.com/i.mp4") {
        return immersiveItem(std::nullopt, std::move(url), 1080, 1920, " ");
    };
    const auto sized = [](std::optional<std::int64_t> w, std::optional<std::int64_t> h) {
        return immersiveItem("s", "https://v.example.com/i.mp4", w, h);
    };
    // Width over height decides: 480/1000 = 0.48 passes, 470/1000 = 0.47 and 1080/1440 = 0.75
    // fail, and 1080/1920 = 0.5625 lies between. With the height absent or a width of zero the
    // shape is not judged. The last item of the repeated-id row also has an http URL, so that row
    // pins that the duplicate is reported ahead of it. Position keys count from zero, so a blank
    // second item is index-1 and collides with a real id of that text.
    const std::vector<Case> cases = {
        {"empty", {}, E{ImmersiveErrorKind::emptyItems, ""}},
        {"1080x1920", {sized(1080, 1920)}, std::nullopt},
        {"480x1000 (0.48)", {sized(480, 1000)}, std::nullopt},
        {"470x1000 (0.47)", {sized(470, 1000)}, E{ImmersiveErrorKind::nonPortraitVideo, "s"}},
        {"1080x1440 (0.75)", {sized(1080, 1440)}, E{ImmersiveErrorKind::nonPortraitVideo, "s"}},
        {"1920x1080", {sized(1920, 1080)}, E{ImmersiveErrorKind::nonPortraitVideo, "s"}},
        {"1080x1080", {sized(1080, 1080)}, E{ImmersiveErrorKind::nonPortraitVideo, "s"}},
        {"no height", {sized(1920, std::nullopt)}, std::nullopt},
        {"zero width", {sized(0, 1000)}, std::nullopt},
        {"http", {immersiveItem("h", "http://v.example.com/i.mp4")}, E{ImmersiveErrorKind::invalidVideoURL, "h"}},
        {"loopback host", {immersiveItem("l", "https://127.0.0.1/i.mp4")}, E{ImmersiveErrorKind::invalidVideoURL, "l"}},
        {"blanks around the URL", {immersiveItem("b", "  https://v.example.com/i.mp4 \n")}, std::nullopt},
        {"same id at the second",
         {immersiveItem("x"), immersiveItem("y"), immersiveItem("x", "http://bad")},
         E{ImmersiveErrorKind::duplicateItemID, "x"}},
        {"empty ids never collide", {blank(), blank(), blank()}, std::nullopt},
        {"the key of an empty id is its position",
         {blank(), blank(), blank(), blank("http://v.example.com/i.mp4")},
         E{ImmersiveErrorKind::invalidVideoURL, "index-3"}},
        {"an id may look like a position key",
         {immersiveItem("index-1"), blank()},
         E{ImmersiveErrorKind::duplicateItemID, "index-1"}},
    };
    for (const auto& c : cases) {
        // No value means the list is valid.
        EXPECT_EQ(validateItems(c.items), c.expected) << c.name;
    }
}

TEST(ImmersiveVideoViewTest, TheContentAreaIsNineBySixteenCentredAndRoundedOutward) {
    // The insets leave y from 47 to 810, with the centre at 428.5. Half of 693.33 on either side
    // gives 81.83 to 775.17, and rounding outward gives 81 to 776, hence a height of 695.
    EXPECT_EQ(QORImmersiveVideoView::contentFrame(Rect{0, 0, 390, 844},
                                                  EdgeInsets{.top = 47, .left = 0, .bottom = 34, .right = 0}),
              (Rect{0, 81, 390, 695}))
        << "390 x 763 area: full width, 693.33 high, centred";
    // Full width would need about 1778 points of height, so the height rules: 600 * 9 / 16 =
    // 337.5. Centred at 500 that is 331.25 to 668.75, widened to 331 to 669.
    EXPECT_EQ(QORImmersiveVideoView::contentFrame(Rect{0, 0, 1000, 600}, EdgeInsets{}), (Rect{331, 0, 338, 600}))
        << "337.5 wide, centred";
    // 50 less 30 and 30 leaves -10, which comes back without being clamped to zero.
    EXPECT_EQ(QORImmersiveVideoView::contentFrame(Rect{0, 0, 100, 50},
                                                  EdgeInsets{.top = 30, .left = 0, .bottom = 30, .right = 0})
                  .size.height,
              -10)
        << "an area without height is taken as it is";
    // 13.1776... wide from x = 12: the midpoint less half the width is 11.999999999999998.
    const double fractionalWidth = 19.177618348140104;
    // The area runs from x = 12 to 25.18, so the right edge rounds up to 26 and the width is 14.
    // Flooring the computed midpoint edge would give 11 and a width of 15. Vertically, 157.29 to
    // 180.71 becomes 157 to 181.
    EXPECT_EQ(QORImmersiveVideoView::contentFrame(Rect{10, 20, fractionalWidth, 300},
                                                  EdgeInsets{.top = 1, .left = 2, .bottom = 3, .right = 4}),
              (Rect{12, 157, 14, 24}))
        << "a full-width video starts at the area's edge, not a point before it";

    // The same numbers as the first case, now through a real layout pass: the frame matches only
    // if the view takes its insets from the window's safe area.
    const auto window = platform::ui::Window::make(Rect{0, 0, 390, 844});
    window->setSafeAreaInsets(EdgeInsets{.top = 47, .left = 0, .bottom = 34, .right = 0});
    auto view = std::make_shared<QORImmersiveVideoView>(Rect{0, 0, 390, 844});
    window->addSubview(view);
    window->layoutIfNeeded();
    EXPECT_EQ(view->contentView().frame(), (Rect{0, 81, 390, 695}));
    EXPECT_TRUE(view->contentView().clipsToBounds());
}

class ImmersivePanTest : public ::testing::Test {
protected:
    // Each call builds a new window and view, so a test can change the height midway; swipes_ is
    // not cleared and keeps its entries.
    void place(double height) {
        window_ = platform::ui::Window::make(Rect{0, 0, 390, 900});
        window_->makeKeyAndVisible();
        view_ = std::make_shared<QORImmersiveVideoView>(Rect{0, 0, 390, height});
        window_->addSubview(view_);
        window_->layoutIfNeeded();
        view_->onSwipeToNext = [this] { swipes_.push_back("next"); };
        view_->onSwipeToPrevious = [this] { swipes_.push_back("previous"); };
    }
    void drag(Point from, Point to) {
        platform::ui::EventInjector injector(*window_);
        injector.drag(from, to, 0.25, 10);
        platform::MainLoop::shared().drain();
    }

    // Declared ahead of scoped_, which is built from it, and ahead of the window and view, which
    // are therefore destroyed while the manual clock is still in place.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<QORImmersiveVideoView> view_;
    std::vector<std::string> swipes_;
};

TEST_F(ImmersivePanTest, APanFollowsTheFingerAndSwipesPastTheThreshold) {
    place(800);
    EXPECT_EQ(QORImmersiveVideoView::swipeThreshold(800), 96);
    platform::ui::EventInjector injector(*window_);
    const auto touch = injector.touchDown(Point{200, 400});
    for (int y = 395; y >= 340; y -= 5) {
        injector.advance(0.02);
        injector.touchMove(*touch, Point{200, static_cast<double>(y)});
    }
    // Read while the finger is still down, since the release ends the offset: 60 points up times
    // 0.35 is -21.
    EXPECT_DOUBLE_EQ(view_->contentView().transform().ty, 0.35 * -60) << "the content follows at 35 %";
    injector.touchUp(*touch, Point{200, 340});
    platform::MainLoop::shared().drain();
    EXPECT_TRUE(swipes_.empty()) << "60 points up on 800 only snaps back";
    EXPECT_TRUE(view_->contentView().transform().isIdentity());

    // 12 % of 300 is only 36, so the 48 point minimum applies and a drag of 50 points is enough.
    place(300);
    drag(Point{200, 200}, Point{200, 150});
    EXPECT_EQ(swipes_, (std::vector<std::string>{"next"})) << "50 up on 300 (threshold 48)";
    drag(Point{200, 100}, Point{200, 160});
    EXPECT_EQ(swipes_, (std::vector<std::string>{"next", "previous"}));
}

TEST_F(ImmersivePanTest, AHorizontalPanNeverBegins) {
    place(300);
    drag(Point{50, 150}, Point{350, 140});
    EXPECT_TRUE(swipes_.empty());
    // The empty list proves little alone, as 10 points of vertical travel is below the 48 point
    // threshold anyway; the state shows that the recognizer did not run to a normal end.
    EXPECT_NE(view_->panGesture().state(), platform::ui::GestureState::ended);
    EXPECT_TRUE(view_->contentView().transform().isIdentity());
}

TEST_F(ImmersivePanTest, AttachmentIsReportedAndClearContentEmptiesTheArea) {
    std::vector<bool> attached;
    auto view = std::make_shared<QORImmersiveVideoView>(Rect{0, 0, 100, 200});
    // Set before the view enters the window, otherwise the first report would be missed.
    view->onAttachmentChanged = [&](bool a) { attached.push_back(a); };
    window_ = platform::ui::Window::make(Rect{0, 0, 390, 900});
    window_->addSubview(view);
    view->removeFromSuperview();
    EXPECT_EQ(attached, (std::vector<bool>{true, false}));
    view->contentView().addSubview(std::make_shared<platform::ui::View>());
    // Together with the subview this gives clearContent both a child and an offset to undo.
    view->contentView().setTransform(platform::ui::AffineTransform::translation(0, 20));
    view->clearContent();
    EXPECT_TRUE(view->contentView().subviews().empty());
    EXPECT_TRUE(view->contentView().transform().isIdentity());
}

}  // namespace
}  // namespace qor
