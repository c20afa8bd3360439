// The splash's small views, decorations and call-to-action panel styles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/formats/splash/QORSplashCTAPanelStyle.h"
#include "qor/formats/splash/QORSplashDecorationViews.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/ViewAnimator.h"

namespace qor {
namespace {

using platform::ui::Rect;
using platform::ui::ViewAnimator;

class SplashViewPartsTest : public ::testing::Test {
protected:
    // Reduce motion is a static setting shared by the whole process, so it is switched off after
    // each test, even one that stopped early at an ASSERT.
    ~SplashViewPartsTest() override { ViewAnimator::setReduceMotionEnabled(false); }
};

TEST_F(SplashViewPartsTest, TheSkipButtonIsHitOverAtLeast44PointsAroundItsCentre) {
    // A 30 by 20 button lacks 14 points of width and 24 of height to reach 44, so its touch area
    // runs from -7 to 37 across and from -12 to 32 down. The four points below lie just inside and
    // just outside those edges.
    QORSplashSkipButton skip(Rect{0, 0, 30, 20});
    EXPECT_TRUE(skip.pointInside({-5, 10})) << "5 points left of a 30-wide button: within 44";
    EXPECT_FALSE(skip.pointInside({-8, 10}));
    EXPECT_TRUE(skip.pointInside({15, -11})) << "12 points above and below a 20-high one";
    EXPECT_FALSE(skip.pointInside({15, -13}));
    // Both 66 and 50 are over 44, so the touch area is the plain bounds.
    QORSplashSkipButton wide(Rect{0, 0, 66, 50});
    EXPECT_FALSE(wide.pointInside({-1, 10})) << "a side already 44 or more does not grow";

    skip.updateCountdown(0);
    EXPECT_EQ(skip.title(platform::ui::ControlState::normal), "跳过 0s");
    QORSplashCountdownView countdown;
    countdown.update(10);
    EXPECT_EQ(countdown.text(), "10s");
    skip.layoutSubviews();
    EXPECT_EQ(skip.layer().cornerRadius(), 4);
}

TEST_F(SplashViewPartsTest, TheRippleRisesFromTheBottomBy198Points75OnAPhone) {
    struct Case {
        double width;
        double height;
        double lift;
    };
    // One case is tall and one is wider than high. The expected lifts differ in what they follow:
    // 198.75 is 0.53 of the width 375, and 108 is 0.27 of the height 400.
    for (const Case c : std::vector<Case>{{375, 812, 198.75}, {600, 400, 108}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QORSplashRippleView ripple(Rect{0, 0, c.width, c.height});
        ripple.layoutSubviews();
        for (auto* shape : {&ripple.arc(), &ripple.ring(0), &ripple.ring(1)}) {
            EXPECT_DOUBLE_EQ(shape->bounds().size.width, 1.7 * c.width);
            // The position is the centre of the shape, so half its height is taken off to find the
            // top edge. The lift is then measured up from the bottom of the view.
            const double top = shape->position().y - shape->bounds().size.height / 2;
            EXPECT_NEAR(c.height - top, c.lift, 1e-9);
            EXPECT_DOUBLE_EQ(shape->position().x, c.width / 2);
        }
    }
    QORSplashGlassPillView pill(Rect{0, 0, 200, 48});
    pill.layoutSubviews();
    // Half of the 48 point height, which makes the ends round.
    EXPECT_EQ(pill.layer().cornerRadius(), 24);
    EXPECT_TRUE(pill.clipsToBounds());
}

TEST_F(SplashViewPartsTest, DecorationsAnimateOnceUnderTheirKeysAndNotWithReduceMotion) {
    QORSplashRippleView ripple(Rect{0, 0, 375, 812});
    QORSplashSwipeIndicatorView hint(Rect{0, 0, 44, 44});
    ripple.setAnimating(true);
    hint.setAnimating(true);
    // The pointer is kept so that a later call can be shown to leave the very same animation in
    // place; an equal copy added anew would not pass.
    const auto* first = ripple.ring(1).animation(QORSplashRippleView::kAnimationKey);
    ASSERT_NE(first, nullptr);
    // The period is 3.2, so 1.6 sets the two rings half a cycle apart.
    EXPECT_DOUBLE_EQ(first->delay, 1.6) << "the second ring half a period later";
    EXPECT_DOUBLE_EQ(first->duration, 3.2);
    EXPECT_TRUE(first->isEndless());
    const auto* rock = hint.layer().animation(QORSplashSwipeIndicatorView::kAnimationKey);
    ASSERT_NE(rock, nullptr);
    ripple.setAnimating(true);
    hint.setAnimating(true);
    EXPECT_EQ(ripple.ring(1).animation(QORSplashRippleView::kAnimationKey), first) << "not added again";
    EXPECT_EQ(hint.layer().animation(QORSplashSwipeIndicatorView::kAnimationKey), rock);
    EXPECT_EQ(ripple.ring(0).animationKeys().size(), 1u);
    EXPECT_TRUE(ripple.arc().animationKeys().empty()) << "the arc never moves";

    // The setting changes while the animations run. Calling setAnimating(true) again must then
    // take them away, not just decline to add new ones.
    ViewAnimator::setReduceMotionEnabled(true);
    ripple.setAnimating(true);
    hint.setAnimating(true);
    EXPECT_TRUE(ripple.ring(0).animationKeys().empty());
    EXPECT_TRUE(ripple.ring(1).animationKeys().empty());
    EXPECT_EQ(hint.layer().animation(QORSplashSwipeIndicatorView::kAnimationKey), nullptr);
}

TEST_F(SplashViewPartsTest, EachStyleResetsWhatTheOthersChangedAndNamesItself) {
    // The panel is 48 high, which is where the radius of 24 expected in the loop comes from.
    auto panel = std::make_shared<QORSplashGlassPillView>(Rect{0, 0, 280, 48});
    auto blur = std::make_shared<platform::ui::View>();
    auto glow = std::make_shared<platform::ui::View>();
    auto gradient = std::make_shared<platform::ui::GradientLayer>();
    auto button = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::system);
    styleSplashCTAPanelAndButton(*panel, *button);
    EXPECT_NE(button->image(platform::ui::ControlState::normal), nullptr);

    // Outline goes first because it leaves traces that are easy to see: a border of 1 and a title
    // alpha of 0.96. Neon then adds gradient colours, and glass must undo all of these.
    applySplashCTAStyle(QORSplashCTAStyleID::outline, *panel, *blur, *glow, *gradient, *button);
    EXPECT_EQ(panel->layer().borderWidth(), 1);
    EXPECT_DOUBLE_EQ(button->titleColor(platform::ui::ControlState::normal).alpha, 0.96);
    applySplashCTAStyle(QORSplashCTAStyleID::neon, *panel, *blur, *glow, *gradient, *button);
    EXPECT_EQ(gradient->colors().size(), 2u);
    applySplashCTAStyle(QORSplashCTAStyleID::glass, *panel, *blur, *glow, *gradient, *button);
    EXPECT_EQ(panel->layer().borderWidth(), 0.5) << "nothing of outline or neon stays";
    EXPECT_TRUE(gradient->colors().empty());
    EXPECT_DOUBLE_EQ(button->titleColor(platform::ui::ControlState::normal).alpha, 1);
    EXPECT_FALSE(blur->isHidden());
    EXPECT_DOUBLE_EQ(blur->alpha(), 0.42);

    // Walks the name table, so a style added to it is checked without a change here. The views are
    // shared between rounds, so leftovers of the style before would show.
    for (const auto& row : EnumNames<QORSplashCTAStyleID>::table) {
        SCOPED_TRACE(std::string(row.name));
        applySplashCTAStyle(row.value, *panel, *blur, *glow, *gradient, *button);
        EXPECT_EQ(panel->accessibilityValue(), row.panelName);
        EXPECT_EQ(gradient->cornerRadius(), 24);
        EXPECT_EQ(gradient->frame(), panel->bounds());
        EXPECT_TRUE(glow->isHidden());
        // Of all the styles, glass alone shows the blur.
        EXPECT_EQ(blur->isHidden(), row.value != QORSplashCTAStyleID::glass);
    }
}

}  // namespace
}  // namespace qor
