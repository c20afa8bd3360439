/*
 * Drives a spinner made of one stroked shape layer, an open arc that an endless rotation animation
 * turns. Starting and stopping add and remove that animation and, with the hide setting, switch
 * the view's visibility. Style, colour and bounds all feed one redraw routine, which runs on
 * construction, on a style change and on each layout pass.
 */
#include "qor/platform/ui/ActivityIndicatorView.h"

#include <algorithm>
#include <numbers>

#include "qor/platform/ui/Layer.h"

namespace qor::platform::ui {

namespace {
double sideOf(ActivityIndicatorStyle style) { return style == ActivityIndicatorStyle::large ? 37 : 20; }
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect{0, 0, sideOf(style), sideOf(style)}),
      style_(style),
      color_(Color::hex(0x8E8E93)),
      ring_(std::make_shared<ShapeLayer>()) {
    setUserInteractionEnabled(false);
    // Matches the initial state: not animating, and hidesWhenStopped_ defaults to true.
    setHidden(true);
    ring_->setFillColor(std::nullopt);
    ring_->setLineCap(LineCap::round);
    layer().addSublayer(ring_);
    updateRing();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    if (style == style_) return;
    style_ = style;
    invalidateIntrinsicContentSize();
    updateRing();
}

void ActivityIndicatorView::setColor(const Color& color) {
    color_ = color;
    ring_->setStrokeColor(color_);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While it is turning only the flag is stored; stopAnimating() reads it later.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    // A repeated start leaves the running turn alone instead of adding the animation again.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    LayerAnimation spin;
    spin.keyPath = "transform.rotation.z";
    spin.fromValue = 0.0;
    // A full turn ends at the angle where it began, so with linear timing the repeats join without
    // a jump.
    spin.toValue = 2 * std::numbers::pi;
    spin.duration = 1;
    spin.timing = TimingCurve::linear;
    spin.repeatCount = LayerAnimation::forever;
    ring_->addAnimation(std::move(spin), spinAnimationKey);
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    ring_->removeAnimation(spinAnimationKey);
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const { return {sideOf(style_), sideOf(style_)}; }

void ActivityIndicatorView::layoutSubviews() {
    View::layoutSubviews();
    updateRing();
}

void ActivityIndicatorView::updateRing() {
    const Rect b = bounds();
    const double lineWidth = style_ == ActivityIndicatorStyle::large ? 3.5 : 2;
    ring_->setFrame(b);
    ring_->setLineWidth(lineWidth);
    ring_->setStrokeColor(color_);
    // The stroke straddles the path, so the inset keeps it inside the bounds: 20 / 2 - 2 = 8 for
    // medium, 37 / 2 - 3.5 = 15 for large. Empty bounds would give a negative radius and are
    // clamped to 0.
    const double radius = std::max(std::min(b.width(), b.height()) / 2 - lineWidth, 0.0);
    // Three quarters of a circle, so the turning shows.
    Path ring;
    ring.addArc({b.width() / 2, b.height() / 2}, radius, 0, 1.5 * std::numbers::pi, true);
    ring_->setPath(std::move(ring));
}

std::optional<std::string> ActivityIndicatorView::debugText() const {
    return animating_ ? std::optional<std::string>("animating") : std::nullopt;
}

}  // namespace qor::platform::ui
