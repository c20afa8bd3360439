#include "qor/views/QORAdSkipButton.h"

#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/views/QORAdPressFeedback.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

QORAdSkipButton::QORAdSkipButton(const Rect& frame) : Button(ButtonType::custom, frame) {
    setTitle("跳过", ControlState::normal);
    setTitleColor(Color::white(), ControlState::normal);
    titleLabel().setFont(Font::system(14, Font::Weight::semibold));
    // Dark enough that its white title reads over a white video as well (5.7 : 1; at 0.35 it was 2.4 : 1).
    setBackgroundColor(Color::black().withAlpha(0.6));
    layer().setCornerRadius(18);
    setContentEdgeInsets(EdgeInsets{.top = 8, .left = 12, .bottom = 8, .right = 12});
    auto height = heightAnchor().atLeast(QORAdUIStyle::skipButtonHeight);
    auto width = widthAnchor().atLeast(QORAdUIStyle::skipButtonMinWidth);
    height->setPriority(layoutPriority::defaultHigh);
    width->setPriority(layoutPriority::defaultHigh);
    LayoutConstraint::activate({height, width});
    addPressFeedback(
        *this, [](Control& c) { static_cast<QORAdSkipButton&>(c).pressedDown(); },
        [](Control& c) { static_cast<QORAdSkipButton&>(c).pressedUp(); });
}

void QORAdSkipButton::pressedDown() { setAlpha(QORAdUIStyle::buttonPressedAlpha); }

void QORAdSkipButton::pressedUp() { setAlpha(1); }

}  // namespace qor
