/*
 * Draws a round-cornered close button with a white cross on a translucent dark background, dimmed
 * while it is held.
 */
#include "qor/views/QORAdCloseButton.h"

#include "qor/platform/ui/Layer.h"
#include "qor/views/QORAdPressFeedback.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

QORAdCloseButton::QORAdCloseButton(const Rect& frame) : Button(ButtonType::custom, frame) {
    setTitle("\u2715", ControlState::normal);
    setTitleColor(Color::white(), ControlState::normal);
    titleLabel().setFont(Font::system(14, Font::Weight::semibold));
    setBackgroundColor(Color::white(0.05, 0.45));
    layer().setCornerRadius(16);
    setClipsToBounds(true);
    addPressFeedback(
        *this, [](Control& c) { static_cast<QORAdCloseButton&>(c).pressedDown(); },
        [](Control& c) { static_cast<QORAdCloseButton&>(c).pressedUp(); });
}

void QORAdCloseButton::pressedDown() { setAlpha(QORAdUIStyle::buttonPressedAlpha); }

// Undoes only the opacity, the one thing pressedDown changes, so the background needs no
// restoring.
void QORAdCloseButton::pressedUp() { setAlpha(1); }

// Reports a fixed square, so the title and its font do not affect the size layout asks for.
Size QORAdCloseButton::intrinsicContentSize() const {
    return {QORAdUIStyle::closeButtonSize, QORAdUIStyle::closeButtonSize};
}

}  // namespace qor
