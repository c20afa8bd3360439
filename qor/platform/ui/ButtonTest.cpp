/*
 * Sends injected touches through a window to buttons, and checks title lookup, intrinsic size and
 * layout on buttons of their own. In the touch tests a tap in window coordinates passes through
 * hit testing, Control's tracking and sendActions(), and the actions leave counts or an alpha to
 * compare. The layout tests set content, insets and alignment, then call layoutIfNeeded() before
 * reading frames. Their figures rest on "Hi" at 10 points taking 10 by 12 after its width is
 * rounded up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

// Declaration order matters here: the injector holds a reference to the window and reads
// Clock::current() when built, so the clock and the window come before it.
class ButtonTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
    std::shared_ptr<Window> window = Window::make(Rect{0, 0, 400, 800});
    EventInjector inject{*window};
};

TEST_F(ButtonTest, TapOnAButtonInsideAViewWithATapRecognizerFiresOnlyTheButton) {
    auto container = View::make(Rect{0, 0, 400, 800});
    auto button = std::make_shared<Button>(ButtonType::system, Rect{100, 100, 120, 44});
    button->setTitle("查看详情");
    window->addSubview(container);
    container->addSubview(button);
    int buttonTaps = 0, primary = 0, recognizerTaps = 0;
    button->addTarget(ControlEvent::touchUpInside, [&](Control&) { ++buttonTaps; });
    button->addTarget(ControlEvent::primaryActionTriggered, [&](Control&) { ++primary; });
    container->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++recognizerTaps; }));

    // On the title label: labels take no touches, so the button is hit.
    inject.tap({160, 122});
    // Both counters rise from one release, because touchesEnded() sends touchUpInside together
    // with the button's upInsideExtras().
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(primary, 1);
    // Control::gestureRecognizerShouldBegin() turns away a one-tap, one-finger recognizer that
    // belongs to another view, so the container's does not fire.
    EXPECT_EQ(recognizerTaps, 0);
    // Outside the button's frame (100 to 220 across, 100 to 144 down), the container's recognizer
    // does fire, so the zero above is the button's doing.
    inject.tap({300, 500});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(recognizerTaps, 1);
}

TEST_F(ButtonTest, HitAreaOutsetsAndOverridesWidenTheTouchArea) {
    class Wide : public Button {
    public:
        using Button::Button;
        // Replaces the outset-based test altogether: 50 extra points on the left, none on the
        // other sides.
        bool pointInside(Point p) const override {
            return p.x >= -50 && p.x < bounds().width() && p.y >= 0 && p.y < 10;
        }
    };
    auto small = std::make_shared<Button>(ButtonType::custom, Rect{100, 100, 20, 20});
    auto wide = std::make_shared<Wide>(ButtonType::custom, Rect{300, 300, 10, 10});
    window->addSubview(small);
    window->addSubview(wide);
    int smallTaps = 0, wideTaps = 0;
    small->addTarget(ControlEvent::touchUpInside, [&](Control&) { ++smallTaps; });
    wide->addTarget(ControlEvent::touchUpInside, [&](Control&) { ++wideTaps; });
    // This is (-5, -5) in the button's own coordinates, outside its bounds. Outsets of 12 move the
    // edge to -12, so the same tap counts the second time.
    inject.tap({95, 95});
    EXPECT_EQ(smallTaps, 0);
    small->setHitAreaOutsets({12, 12, 12, 12});
    inject.tap({95, 95});
    EXPECT_EQ(smallTaps, 1);
    // In the wide button this is (-40, 5), within the override's -50 to 10 by 0 to 10. The release
    // has to pass pointInside() as well, or the control would send touchUpOutside.
    inject.tap({260, 305});
    EXPECT_EQ(wideTaps, 1);
}

TEST_F(ButtonTest, StateValuesFallBackToNormal) {
    auto b = std::make_shared<Button>(ButtonType::system);
    b->setTintColor(Color::white());
    b->setTitle("skip");
    b->setTitleColor(Color::white(1, 0.7), ControlState::highlighted);
    EXPECT_EQ(b->title(ControlState::highlighted), "skip");
    // No colour is set for the normal state, so a system button falls back to its tint, white
    // here.
    EXPECT_EQ(b->currentTitleColor(), Color::white());
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitleColor(), Color::white(1, 0.7));
    // setHighlighted() reaches the label through stateDidChange(), with no explicit
    // refreshContent().
    EXPECT_EQ(b->titleLabel().textColor(), Color::white(1, 0.7));
    b->setHighlighted(false);
    b->setEnabled(false);
    EXPECT_EQ(b->currentTitleColor(), Color::white(0.55));  // a system button greys out

    // Attributed titles win over plain ones.
    b->setEnabled(true);
    b->setAttributedTitle(StyledText("上滑或轻触", {Font::system(20, Font::Weight::medium), Color::white(), 0.6, {}}));
    EXPECT_EQ(b->currentTitle(), "上滑或轻触");
    EXPECT_EQ(b->titleLabel().text(), "上滑或轻触");
    // Removing the attributed title uncovers the plain one, which stayed stored underneath.
    b->setAttributedTitle(std::nullopt);
    EXPECT_EQ(b->titleLabel().text(), "skip");
}

TEST_F(ButtonTest, IntrinsicSizeAndLayoutPlaceImageThenTitleInsideTheInsets) {
    auto b = std::make_shared<Button>(ButtonType::custom);
    b->titleLabel().setFont(Font::system(10));
    b->setTitle("Hi");  // 9.44 wide, 12 high
    b->setImage(Image::filled({16, 16}, Color::black()));
    b->setContentEdgeInsets({4, 8, 4, 8});
    // Width is image 16 + title 10 + insets 16 = 42; height is the taller of 16 and 12 plus insets
    // 8 = 24.
    EXPECT_EQ(b->intrinsicContentSize(), (Size{16 + 10 + 16, 16 + 8}));

    b->setFrame({0, 0, 100, 40});
    b->layoutIfNeeded();
    // The insets leave 84 by 32 starting at (8, 4). The 26-wide pair starts at 8 + 29 = 37;
    // vertically the image sits at 4 + (32 - 16) / 2 = 12 and the title at 4 + (32 - 12) / 2 = 14.
    const double left = 8 + (84 - 26) / 2.0;
    EXPECT_EQ(b->imageView().frame(), (Rect{left, 12, 16, 16}));
    EXPECT_EQ(b->titleLabel().frame(), (Rect{left + 16, 14, 10, 12}));

    b->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
    // A right inset of 4 pulls the image from 8 to 4, while the title keeps its place at 8 + 16 =
    // 24.
    b->setImageEdgeInsets({0, 0, 0, 4});
    b->layoutIfNeeded();
    EXPECT_EQ(b->imageView().frame().origin, (Point{4, 12}));
    EXPECT_EQ(b->titleLabel().frame().origin, (Point{24, 14}));
}

TEST_F(ButtonTest, AnImagePlacedAfterTheTitleSitsToItsRight) {
    // A call-to-action with a chevron after its title.
    auto b = std::make_shared<Button>(ButtonType::custom, Rect{0, 0, 100, 40});
    b->titleLabel().setFont(Font::system(10));
    b->setTitle("Hi");
    b->setImage(Image::systemSymbol("chevron.right", 16));
    b->setImagePlacement(ImagePlacement::trailing);
    EXPECT_EQ(b->intrinsicContentSize(), (Size{26, 16}));  // placement does not change the size
    b->layoutIfNeeded();
    // The pair starts at 37, so the title is at 37 and the image follows at 47.
    const double left = (100 - 26) / 2.0;
    EXPECT_EQ(b->titleLabel().frame(), (Rect{left, 14, 10, 12}));
    EXPECT_EQ(b->imageView().frame(), (Rect{left + 10, 12, 16, 16}));

    // Insets still move the image by their own sides; aligned right, the image ends the content.
    b->setImageEdgeInsets({0, 12, 0, -4});
    // Right-aligned, the pair starts at 100 - 26 = 74 and the image would be at 84. Its insets
    // shift it by left minus right, 12 - (-4) = 16, to 100; the title does not move.
    b->setContentHorizontalAlignment(ContentHorizontalAlignment::right);
    b->layoutIfNeeded();
    EXPECT_EQ(b->titleLabel().frame().origin, (Point{74, 14}));
    EXPECT_EQ(b->imageView().frame().origin, (Point{84 + 16, 12}));

    b->setImagePlacement(ImagePlacement::leading);
    b->setImageEdgeInsets({});
    b->layoutIfNeeded();
    EXPECT_EQ(b->imageView().frame().origin, (Point{74, 12}));
    EXPECT_EQ(b->titleLabel().frame().origin, (Point{90, 14}));
}

TEST_F(ButtonTest, PressLooksFollowTouchDownAndEveryEndingEvent) {
    auto b = std::make_shared<Button>(ButtonType::custom, Rect{0, 0, 100, 50});
    window->addSubview(b);
    b->addTarget(ControlEvent::touchDown, [](Control& c) { c.setAlpha(0.92); });
    // One action covers four events, so the alpha is restored whichever way the press ends.
    b->addTarget(ControlEvent::touchDragExit | ControlEvent::touchUpInside | ControlEvent::touchUpOutside |
                     ControlEvent::touchCancel,
                 [](Control& c) { c.setAlpha(1); });
    auto touch = inject.touchDown({50, 25});
    EXPECT_DOUBLE_EQ(b->alpha(), 0.92);
    EXPECT_TRUE(b->isHighlighted());
    // x = 200 is past the 100-wide bounds, so this move sends touchDragExit along with
    // touchDragOutside.
    inject.touchMove(*touch, {200, 25});
    EXPECT_DOUBLE_EQ(b->alpha(), 1);
    inject.touchMove(*touch, {50, 25});  // back inside: no second touch-down
    EXPECT_DOUBLE_EQ(b->alpha(), 1);
    inject.touchUp(*touch, {50, 25});
    EXPECT_DOUBLE_EQ(b->alpha(), 1);
    EXPECT_FALSE(b->isHighlighted());
}

}  // namespace
}  // namespace qor::platform::ui
