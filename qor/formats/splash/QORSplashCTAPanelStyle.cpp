/*
 * Paints the splash call-to-action pill in two layers: a style-independent setup of panel and
 * button, and a per-style pass that puts the shared views back to a baseline and then lays one
 * look over it. A look is a small set of numbers picked by a switch, so the painting code itself
 * never branches on the style. The notice label is styled on its own and shares nothing with the
 * panel.
 */
#include "qor/formats/splash/QORSplashCTAPanelStyle.h"

#include <string>

#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

namespace {

// Most looks are a flat panel with a hairline border and a fully opaque title; each names what it changes.
struct SplashCTAStyleLook {
    // Opacity of the panel's black fill; `borderAlpha` is the opacity of a white border.
    double panelAlpha = 0;
    // Left empty, the look has no gradient and the layer keeps the empty colour list from the
    // reset.
    std::vector<Color> gradient;
    double borderWidth = 0.5;
    double borderAlpha = 0;
    bool blurShown = false;
    double titleAlpha = 1;
};

// Fields a case leaves out keep the defaults above: outline names no gradient or blur, so it gets
// neither. Designated initializers must follow the order in which the fields are declared.
SplashCTAStyleLook splashCTAStyleLook(QORSplashCTAStyleID style) {
    switch (style) {
        case QORSplashCTAStyleID::glass: return {.panelAlpha = 0.16, .borderAlpha = 0.22, .blurShown = true};
        case QORSplashCTAStyleID::gradient:
            return {.panelAlpha = 0.14,
                    .gradient = {Color::black().withAlpha(0), Color::black().withAlpha(0.02)},
                    .borderAlpha = 0.3};
        // White at both ends and clear between: 5% at the left edge, 8% at the right.
        case QORSplashCTAStyleID::aurora:
            return {.panelAlpha = 0.16,
                    .gradient = {Color::white().withAlpha(0.05), Color::clear(), Color::white().withAlpha(0.08)},
                    .borderAlpha = 0.28};
        case QORSplashCTAStyleID::outline:
            return {.panelAlpha = 0.14, .borderWidth = 1, .borderAlpha = 0.3, .titleAlpha = 0.96};
        case QORSplashCTAStyleID::neon:
            return {.panelAlpha = 0.12,
                    .gradient = {Color::black().withAlpha(0.02), Color::black().withAlpha(0.04)},
                    .borderWidth = 1,
                    .borderAlpha = 0.3};
    }
    // A value that matches no case gets the same look as glass.
    return {.panelAlpha = 0.16, .borderAlpha = 0.22, .blurShown = true};
}

}  // namespace

void styleSplashNoticeLabel(Label& label, double fontSize, double textAlpha, double shadowAlpha) {
    label.setFont(Font::system(fontSize));
    label.setTextColor(Color::white().withAlpha(textAlpha));
    label.setTextAlignment(TextAlignment::center);
    label.setNumberOfLines(1);
    label.setLineBreakMode(LineBreakMode::truncateTail);
    label.setShadowColor(Color::black().withAlpha(shadowAlpha));
    label.setShadowOffset(Size{0, 1});
    label.setUserInteractionEnabled(false);
}

void styleSplashCTAPanelAndButton(View& panel, Button& button) {
    panel.setClipsToBounds(true);
    panel.layer().setMasksToBounds(true);
    panel.layer().setBorderWidth(0.5);

    button.setImage(Image::systemSymbol("chevron.right", 18, Font::Weight::medium), ControlState::normal);
    button.setTintColor(Color::white());
    button.setImagePlacement(ImagePlacement::trailing);
    // The left inset opens a gap between title and chevron; the negative right one lets the
    // chevron reach past the content edge.
    button.setImageEdgeInsets(EdgeInsets{.top = 0, .left = 12, .bottom = 0, .right = -4});
    button.titleLabel().setFont(Font::system(19, Font::Weight::semibold));
    button.titleLabel().setAdjustsFontSizeToFitWidth(true);
    // A long title shrinks from 19 to no less than 15.2 points.
    button.titleLabel().setMinimumScaleFactor(0.8);
    // Holds only until applySplashCTAStyle runs, which sets the title to white at the look's
    // alpha.
    button.setTitleColor(QORAdUIStyle::translucentCTATextColor(), ControlState::normal);
    button.setTitleShadowColor(Color::black().withAlpha(0.42), ControlState::normal);
    button.titleLabel().setShadowOffset(Size{0, 1});
    button.setBackgroundColor(Color::clear());
    button.setContentEdgeInsets(EdgeInsets{.top = 8, .left = 20, .bottom = 8, .right = 20});
}

void applySplashCTAStyle(QORSplashCTAStyleID style, View& panel, View& blurView, View& glowView,
                         GradientLayer& gradientLayer, Button& button) {
    // The blur is only ever turned on further down, so without this a change from glass to neon
    // would leave it showing.
    blurView.setHidden(true);
    blurView.setAlpha(1);
    // Likewise, going from aurora to outline would keep aurora's colours.
    gradientLayer.setColors({});
    gradientLayer.setFrame(panel.bounds());
    // Half the height gives fully round ends: a panel 48 high gets a radius of 24.
    gradientLayer.setCornerRadius(panel.bounds().size.height / 2);
    gradientLayer.setMasksToBounds(true);
    glowView.setHidden(true);
    glowView.layer().setShadowOpacity(0);
    glowView.setBackgroundColor(Color::clear());
    panel.setHidden(false);
    panel.setAlpha(1);
    // A baseline: the look below replaces this fill, the border width, the title colour and the
    // tint, while the title shadow stays as set here.
    panel.setBackgroundColor(Color::black().withAlpha(0.16));
    panel.layer().setBorderWidth(0.5);
    panel.layer().setShadowOpacity(0);
    button.setTitleColor(Color::white(), ControlState::normal);
    button.setTintColor(Color::white());
    button.setTitleShadowColor(Color::black().withAlpha(0.42), ControlState::normal);
    button.titleLabel().setShadowOffset(Size{0, 1});

    const SplashCTAStyleLook look = splashCTAStyleLook(style);
    panel.setBackgroundColor(Color::black().withAlpha(look.panelAlpha));
    if (!look.gradient.empty()) {
        gradientLayer.setColors(look.gradient);
        // Unit coordinates: the colours run left to right at mid-height.
        gradientLayer.setStartPoint(Point{0, 0.5});
        gradientLayer.setEndPoint(Point{1, 0.5});
    }
    panel.layer().setBorderWidth(look.borderWidth);
    panel.layer().setBorderColor(Color::white().withAlpha(look.borderAlpha));
    if (look.blurShown) {
        blurView.setHidden(false);
        blurView.setAlpha(0.42);
    }
    // Title and chevron share one alpha, so they fade together.
    button.setTitleColor(Color::white().withAlpha(look.titleAlpha), ControlState::normal);
    button.setTintColor(Color::white().withAlpha(look.titleAlpha));
    panel.setAccessibilityValue(std::string(enumRow(style).panelName));
}

}  // namespace qor
