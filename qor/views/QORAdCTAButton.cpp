/*
 * Builds a call-to-action button whose look comes from QORAdUIStyle and whose press feedback swaps
 * opacity and background together. The constructor sets the base style, and applySplashStyle may
 * then be called to adjust it.
 */
#include "qor/views/QORAdCTAButton.h"

#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/views/QORAdPressFeedback.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

QORAdCTAButton::QORAdCTAButton(const Rect& frame) : Button(ButtonType::custom, frame) {
    titleLabel().setFont(Font::system(16, Font::Weight::semibold));
    QORAdUIStyle::applyTranslucentCTAStyle(*this, QORAdUIStyle::buttonCornerRadius);
    setContentEdgeInsets(EdgeInsets{.top = 10, .left = 20, .bottom = 10, .right = 20});
    heightAnchor().atLeast(QORAdUIStyle::minimumTouchHeight)->setActive(true);
    // The callbacks receive a plain Control; the downcast holds because they are registered on
    // this very button.
    addPressFeedback(
        *this, [](Control& c) { static_cast<QORAdCTAButton&>(c).pressedDown(); },
        [](Control& c) { static_cast<QORAdCTAButton&>(c).pressedUp(); });
}

void QORAdCTAButton::applySplashStyle() {
    layer().setCornerRadius(QORAdUIStyle::splashButtonCornerRadius);
    // Adds to the constructor's minimum height without replacing it, so both constraints stay
    // active and the larger one decides.
    heightAnchor().atLeast(QORAdUIStyle::splashButtonHeight)->setActive(true);
}

void QORAdCTAButton::pressedDown() {
    setAlpha(QORAdUIStyle::buttonPressedAlpha);
    setBackgroundColor(QORAdUIStyle::pressedTranslucentCTAColor());
}

void QORAdCTAButton::pressedUp() {
    setAlpha(1);
    setBackgroundColor(QORAdUIStyle::translucentCTAColor());
}

}  // namespace qor
