/*
 * Checks the spinner's visibility, size, rotation and drawing without real waiting. A manual clock
 * stands in for time, and the angle is read from the ring layer's presentation value, so each
 * expected angle follows from the seconds advanced. The last check renders the view and counts
 * coloured pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <variant>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/ActivityIndicatorView.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/Snapshot.h"

namespace qor::platform::ui {
namespace {

class ActivityIndicatorViewTest : public ::testing::Test {
protected:
    // The clock moves first, so the drained main loop already sees the new time.
    void advance(double seconds) {
        clock->advance(seconds);
        MainLoop::shared().drain();
    }
    double angle(const ActivityIndicatorView& spinner) const {
        return std::get<double>(spinner.ringLayer().presentationValue("transform.rotation.z"));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared after clock because members are built in order and this one takes the pointer.
    ScopedClock scoped{clock};
};

TEST_F(ActivityIndicatorViewTest, StartsHiddenAndStoppedThenTurnsOnTheClockWhileAnimating) {
    auto spinner = std::make_shared<ActivityIndicatorView>();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(spinner->intrinsicContentSize(), (Size{20, 20}));
    EXPECT_EQ(spinner->ringLayer().animation(ActivityIndicatorView::spinAnimationKey), nullptr);

    spinner->startAnimating();
    spinner->startAnimating();  // once is enough
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    advance(0.25);
    // One turn takes a second, so 0.25 s is a quarter turn.
    EXPECT_NEAR(angle(*spinner), std::numbers::pi / 2, 1e-9);
    advance(60.25);  // still turning, a minute later
    // 60.5 s in total is sixty whole turns and a half.
    EXPECT_NEAR(angle(*spinner), std::numbers::pi, 1e-9);

    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    // With the animation gone, the presentation value falls back to the layer's own unrotated
    // angle.
    EXPECT_DOUBLE_EQ(angle(*spinner), 0);
}

TEST_F(ActivityIndicatorViewTest, StaysVisibleWhenStoppedIfToldAndFollowsItsStyleAndColour) {
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::large);
    EXPECT_EQ(spinner->intrinsicContentSize(), (Size{37, 37}));
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());  // at once, while stopped
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->setHidesWhenStopped(true);
    EXPECT_TRUE(spinner->isHidden());

    spinner->setStyle(ActivityIndicatorStyle::medium);
    spinner->setColor(Color::white());
    EXPECT_EQ(spinner->intrinsicContentSize(), (Size{20, 20}));
    EXPECT_EQ(spinner->ringLayer().strokeColor(), Color::white());

    // The ring is drawn: a red spinner on black leaves red pixels.
    spinner->setColor(Color::rgb(1, 0, 0));
    spinner->setHidesWhenStopped(false);
    spinner->setFrame({0, 0, 20, 20});
    // Layout rebuilds the ring for the new 20 point bounds before the snapshot is taken.
    spinner->layoutIfNeeded();
    auto img = Snapshot::image(*spinner, {1, Color::black()});
    ASSERT_NE(img, nullptr);
    int lit = 0;
    // Pixels are four bytes with red first. A three-quarter ring of radius 8 and width 2 covers
    // about 75 square points, so the limit of 20 leaves ample room for soft edges.
    for (std::size_t i = 0; i < img->rgba().size(); i += 4) lit += img->rgba()[i] > 128 ? 1 : 0;
    EXPECT_GT(lit, 20);
}

}  // namespace
}  // namespace qor::platform::ui
