/*
 * Sets up the looks of the three small splash views once, in their constructors, and turns whole
 * seconds into their texts. The skip button does more: updateCountdown writes its title, and
 * pointInside tests touches against an area that can be larger than the drawn pill. Its
 * layoutSubviews repeats the corner radius after the base class has laid itself out.
 */
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/ui/Layer.h"

#include <algorithm>

namespace qor {

using namespace platform::ui;

QORSplashCountdownView::QORSplashCountdownView(const Rect& frame) : Label(frame) {
    setFont(Font::monospacedDigitSystem(14, Font::Weight::semibold));
    setTextColor(Color::white());
    setTextAlignment(TextAlignment::center);
    setBackgroundColor(Color::white(0, 0.35));
    layer().setCornerRadius(8);
    setClipsToBounds(true);
}

void QORSplashCountdownView::update(std::int64_t seconds) { setText(std::to_string(seconds) + "s"); }

QORSplashImageView::QORSplashImageView(const Rect& frame) : QORAdImageView(frame) {
    setContentMode(ContentMode::scaleAspectFill);
    setClipsToBounds(true);
    setBackgroundColor(Color::clear());
}

QORSplashSkipButton::QORSplashSkipButton(const Rect& frame) : QORAdSkipButton(frame) {
    setContentEdgeInsets(EdgeInsets{.top = 2, .left = 6, .bottom = 2, .right = 6});
    setTitleColor(Color::white(), ControlState::normal);
    setTitleColor(Color::white().withAlpha(0.82), ControlState::highlighted);
    titleLabel().setFont(Font::monospacedDigitSystem(12, Font::Weight::medium));
    titleLabel().setAdjustsFontSizeToFitWidth(true);
    titleLabel().setMinimumScaleFactor(0.85);
    setTitleShadowColor(Color::black().withAlpha(0.45), ControlState::normal);
    titleLabel().setShadowOffset(Size{0, 1});
    setBackgroundColor(Color::black().withAlpha(0.12));
    layer().setBorderWidth(0.5);
    layer().setBorderColor(Color::white().withAlpha(0.6));
    layer().setCornerRadius(4);
}

void QORSplashSkipButton::updateCountdown(std::int64_t seconds) {
    setTitle(countdownTitle(seconds), ControlState::normal);
}

bool QORSplashSkipButton::pointInside(Point point) const {
    const Rect area = bounds();
    // Each side is grown only by what it lacks, half at either end: a 30 by 20 button gets 7
    // points left and right and 12 above and below. The max keeps a side over 44 from shrinking.
    const double growX = std::max(0.0, minimumHitSide - area.size.width) / 2;
    const double growY = std::max(0.0, minimumHitSide - area.size.height) / 2;
    return area.insetBy(-growX, -growY).contains(point);
}

void QORSplashSkipButton::layoutSubviews() {
    QORAdSkipButton::layoutSubviews();
    // Set after the base class's layout, so 4 holds whatever radius that layout leaves.
    layer().setCornerRadius(4);
}

}  // namespace qor
