#include <gtest/gtest.h>

#include <memory>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/Window.h"
#include "qor/views/QORAdCTAButton.h"
#include "qor/views/QORAdCardView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdSkipButton.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "testing/ColourContrast.h"

namespace qor {
namespace {

using namespace platform::ui;

TEST(QORAdUIStyleTest, ColoursAreMadeOnceAndTheTranslucentStyleReplacesTheBackground) {
    EXPECT_EQ(&QORAdUIStyle::cardBorderColor(), &QORAdUIStyle::cardBorderColor());
    EXPECT_EQ(QORAdUIStyle::adBadgeTextColor(), QORAdUIStyle::bodyTextColor());
    EXPECT_NE(&QORAdUIStyle::adBadgeTextColor(), &QORAdUIStyle::bodyTextColor());
    EXPECT_EQ(QORAdUIStyle::translucentCTAColor(), Color::white(0.52, 0.6));

    Button button(ButtonType::custom);
    button.setBackgroundColor(Color::hex(0xFF0000));
    QORAdUIStyle::applyTranslucentCTAStyle(button, 0);
    EXPECT_EQ(button.backgroundColor(), QORAdUIStyle::translucentCTAColor());
    EXPECT_EQ(button.titleColor(), QORAdUIStyle::translucentCTATextColor());
    EXPECT_EQ(button.layer().cornerRadius(), 0);
    EXPECT_EQ(button.layer().cornerCurve(), CornerCurve::continuous);
    EXPECT_EQ(button.layer().borderWidth(), 0.5);
    EXPECT_EQ(button.layer().borderColor(), QORAdUIStyle::translucentCTABorderColor());
    EXPECT_TRUE(button.clipsToBounds());
}

// The panels and cards the SDK's calls to action sit on are light: there the translucent look's white title
// on a light grey reads as a disabled button, the solid look's as an enabled one.
TEST(QORAdUIStyleTest, OnALightPanelTheSolidCallToActionReadsAsEnabled) {
    for (const Color panel : {Color::white(1, 1), Color::white(0.96), Color::white(0.92), Color::white(0.84)}) {
        SCOPED_TRACE(panel.red);
        Button solid(ButtonType::system), translucent(ButtonType::system);
        QORAdUIStyle::applyPrimaryCTAStyle(solid, 17);
        QORAdUIStyle::applyTranslucentCTAStyle(translucent, 17);
        const auto ratio = [&panel](const Button& b) {
            const Color background = testkit::over(*b.backgroundColor(), panel);
            return testkit::contrastRatio(testkit::over(b.titleColor(), background), background);
        };
        EXPECT_GE(ratio(solid), 3);
        EXPECT_LT(ratio(translucent), 3);
        EXPECT_EQ(solid.layer().borderWidth(), 0);
        EXPECT_TRUE(solid.clipsToBounds());
        EXPECT_EQ(solid.layer().cornerRadius(), 17);
    }
}

// Controls in a window, pressed with a finger.
class SharedControlsTest : public ::testing::Test {
protected:
    SharedControlsTest() { window_->makeKeyAndVisible(); }
    template <class T>
    std::shared_ptr<T> place(Rect frame) {
        auto view = std::make_shared<T>(frame);
        window_->addSubview(view);
        window_->layoutIfNeeded();
        return view;
    }

    std::shared_ptr<Window> window_ = Window::make(Rect{0, 0, 375, 812});
    EventInjector finger_{*window_};
};

TEST_F(SharedControlsTest, TheCallToActionDarkensWhileHeldAndEndsTranslucent) {
    auto cta = place<QORAdCTAButton>(Rect{20, 20, 200, 44});
    cta->setBackgroundColor(Color::hex(0x00FF00));
    auto touch = finger_.touchDown({100, 40});
    EXPECT_EQ(cta->alpha(), 0.92);
    EXPECT_EQ(cta->backgroundColor(), QORAdUIStyle::pressedTranslucentCTAColor());
    finger_.touchUp(*touch, {100, 40});
    EXPECT_EQ(cta->alpha(), 1);
    EXPECT_EQ(cta->backgroundColor(), QORAdUIStyle::translucentCTAColor());
    EXPECT_EQ(cta->titleLabel().font(), Font::system(16, Font::Weight::semibold));
    EXPECT_EQ(cta->contentEdgeInsets(), (EdgeInsets{.top = 10, .left = 20, .bottom = 10, .right = 20}));

    // Dragging out restores the look, and back in does not lower it again.
    touch = finger_.touchDown({100, 40});
    finger_.touchMove(*touch, {300, 400});
    EXPECT_EQ(cta->alpha(), 1);
    finger_.touchMove(*touch, {100, 40});
    EXPECT_EQ(cta->alpha(), 1);
    finger_.touchUp(*touch, {100, 40});
}

TEST_F(SharedControlsTest, TheSplashStyleAddsAFortyEightPointMinimumEachTime) {
    auto cta = std::make_shared<QORAdCTAButton>();
    cta->setTranslatesAutoresizingMaskIntoConstraints(false);
    window_->addSubview(cta);
    LayoutConstraint::activate(
        {cta->topAnchor().equalTo(window_->topAnchor()), cta->leadingAnchor().equalTo(window_->leadingAnchor())});
    window_->layoutIfNeeded();
    EXPECT_EQ(cta->frame().height(), 44);
    cta->applySplashStyle();
    cta->applySplashStyle();
    window_->layoutIfNeeded();
    EXPECT_EQ(cta->frame().height(), 48);
    EXPECT_EQ(cta->layer().cornerRadius(), 24);
    EXPECT_EQ(cta->constraints().size(), 3u);
}

TEST_F(SharedControlsTest, TheCloseButtonIsThirtyTwoSquareWhateverItsTitleAndTheSkipButtonGivesWay) {
    auto close = std::make_shared<QORAdCloseButton>();
    close->setTitle("Close this advertisement", ControlState::normal);
    EXPECT_EQ(close->intrinsicContentSize(), (Size{32, 32}));
    EXPECT_EQ(close->currentTitle(), "Close this advertisement");
    EXPECT_EQ(QORAdCloseButton().currentTitle(), "\u2715");

    auto skip = std::make_shared<QORAdSkipButton>();
    skip->setTranslatesAutoresizingMaskIntoConstraints(false);
    window_->addSubview(skip);
    LayoutConstraint::activate(
        {skip->topAnchor().equalTo(window_->topAnchor()), skip->leadingAnchor().equalTo(window_->leadingAnchor())});
    window_->layoutIfNeeded();
    EXPECT_GE(skip->frame().width(), 72);
    EXPECT_GE(skip->frame().height(), 36);
    LayoutConstraint::activate({skip->widthAnchor().equalTo(50), skip->heightAnchor().equalTo(20)});
    window_->layoutIfNeeded();
    EXPECT_EQ(skip->frame().size, (Size{50, 20}));
    EXPECT_EQ(skip->currentTitle(), "跳过");
}

TEST_F(SharedControlsTest, TheCornerBadgeLetsTapsThroughToTheViewBeneath) {
    auto card = place<QORAdCardView>(Rect{0, 0, 300, 200});
    int cardTaps = 0;
    card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++cardTaps; }));
    auto badge = std::make_shared<QORAdTagView>(Rect{10, 10, 32, 16});
    card->addSubview(badge);
    badge->setUserInteractionEnabled(true);
    badge->configureCornerBadge();
    EXPECT_EQ(badge->text(), "广告");
    EXPECT_EQ(badge->accessibilityIdentifier(), "qor_ad_corner_badge");
    EXPECT_EQ(badge->layer().cornerRadius(), 4);
    finger_.tap(*badge);
    EXPECT_EQ(cardTaps, 1);
    EXPECT_EQ(card->layer().shadowOpacity(), static_cast<double>(0.6f));
    EXPECT_FALSE(card->clipsToBounds());
}

}  // namespace
}  // namespace qor
