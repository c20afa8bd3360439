/*
 * Draws the splash decorations: a pale arc with two pulsing rings, a rocking phone outline and a
 * view with pill corners. The ripple and the swipe hint create their layers once, in the
 * constructor; each layout recomputes the geometry from the current bounds, while `setAnimating`
 * only adds or removes animations. Turning an animation on again leaves a running one alone,
 * because it is looked up by its key first.
 */
#include "qor/formats/splash/QORSplashDecorationViews.h"

#include <algorithm>

#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayerAnimation.h"
#include "qor/platform/ui/ViewAnimator.h"

namespace qor {

using namespace platform::ui;

QORSplashRippleView::QORSplashRippleView(const Rect& frame) : View(frame), arc_(std::make_shared<ShapeLayer>()) {
    setUserInteractionEnabled(false);
    setClipsToBounds(true);
    arc_->setFillColor(Color::white().withAlpha(0.13));
    arc_->setStrokeColor(std::nullopt);
    layer().addSublayer(arc_);
    for (auto& ring : ripples_) {
        ring = std::make_shared<ShapeLayer>();
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::white());
        ring->setLineWidth(18);
        ring->setShadowColor(Color::white());
        ring->setShadowOpacity(0.4);
        ring->setShadowRadius(8);
        ring->setShadowOffset(Size{0, 0});
        // The rings are invisible on their own; only the running animation lifts their opacity, so
        // removing it also hides them.
        ring->setOpacity(0);
        layer().addSublayer(ring);
    }
}

void QORSplashRippleView::layoutSubviews() {
    View::layoutSubviews();
    ViewAnimator::performWithoutAnimation([&] {
        const Rect b = bounds();
        const double w = b.size.width;
        const double h = b.size.height;
        const double r = 0.85 * w;
        // In a 400 by 800 view r is 340 and lift is min(216, 212) = 212, so the centre lies at y =
        // 928 and the arc's top at 588.
        const double lift = std::min(0.27 * h, 0.53 * w);
        const Rect circle{0, 0, 2 * r, 2 * r};
        const Point centre{b.midX(), h - lift + r};
        auto place = [&](ShapeLayer& shape) {
            shape.setBounds(circle);
            shape.setPosition(centre);
            shape.setPath(Path::ellipse(circle));
        };
        place(*arc_);
        for (auto& ring : ripples_) place(*ring);
    });
}

void QORSplashRippleView::setAnimating(bool on) {
    if (!on || ViewAnimator::isReduceMotionEnabled()) {
        for (auto& ring : ripples_) ring->removeAllAnimations();
        return;
    }
    // The first ring answers for both, since their animations are added and removed together.
    if (ripples_[0]->animation(kAnimationKey) != nullptr) return;
    for (std::size_t i = 0; i < ripples_.size(); ++i) {
        LayerAnimation scale;
        scale.keyPath = "transform.scale";
        scale.fromValue = 1.0;
        scale.toValue = 1.1;
        scale.duration = kPeriodSeconds;
        LayerAnimation opacity;
        opacity.keyPath = "opacity";
        // Opacity is back at 0 when the scale reaches 1.1, so the jump back to 1.0 at the repeat
        // goes unseen.
        opacity.values = {0.0, 0.09, 0.0};
        opacity.keyTimes = {0, 0.35, 1};
        opacity.duration = kPeriodSeconds;
        LayerAnimation group;
        group.animations = {scale, opacity};
        group.duration = kPeriodSeconds;
        // The second ring waits 1.6 s, half the 3.2 s period, and shows the group's first values
        // meanwhile.
        group.delay = 1.6 * static_cast<double>(i);
        group.repeatCount = LayerAnimation::forever;
        group.timing = TimingCurve::easeInEaseOut;
        group.fillMode = FillMode::backwards;
        ripples_[i]->addAnimation(std::move(group), kAnimationKey);
    }
}

QORSplashSwipeIndicatorView::QORSplashSwipeIndicatorView(const Rect& frame)
    : View(frame), outline_(std::make_shared<ShapeLayer>()) {
    outline_->setFillColor(Color::clear());
    outline_->setStrokeColor(Color::white());
    outline_->setLineWidth(2);
    outline_->setLineCap(LineCap::round);
    outline_->setLineJoin(LineJoin::round);
    layer().addSublayer(outline_);
    setUserInteractionEnabled(false);
}

void QORSplashSwipeIndicatorView::layoutSubviews() {
    View::layoutSubviews();
    ViewAnimator::performWithoutAnimation([&] {
        const Rect b = bounds();
        const double midX = b.midX();
        const double midY = b.midY();
        const double bottom = midY + 20;
        // The phone keeps its 24 by 40 size whatever the bounds: in a 60 by 60 view it spans (18,
        // 10) to (42, 50), with the bar from (27, 45) to (33, 45).
        Path path = Path::roundedRect(Rect{midX - 12, midY - 20, 24, 40}, 5);
        path.moveTo({midX - 3, bottom - 5}).lineTo({midX + 3, bottom - 5});
        outline_->setFrame(b);
        outline_->setPath(std::move(path));
    });
}

void QORSplashSwipeIndicatorView::setAnimating(bool on) {
    if (!on || ViewAnimator::isReduceMotionEnabled()) {
        layer().removeAnimation(kAnimationKey);
        return;
    }
    if (layer().animation(kAnimationKey) != nullptr) return;
    LayerAnimation rock;
    rock.keyPath = "transform.rotation.z";
    // Radians, about 4 degrees to each side; starting and ending at 0 makes the repeat seamless.
    // The extremes fall at 0.7 s and 2.1 s, and each of the three stretches between the four
    // values has its own easing.
    rock.values = {0.0, -0.07, 0.07, 0.0};
    rock.keyTimes = {0, 0.25, 0.75, 1};
    rock.timingFunctions = {TimingCurve::easeInEaseOut, TimingCurve::easeInEaseOut, TimingCurve::easeInEaseOut};
    rock.duration = 2.8;
    rock.repeatCount = LayerAnimation::forever;
    layer().addAnimation(std::move(rock), kAnimationKey);
}

void QORSplashGlassPillView::layoutSubviews() {
    View::layoutSubviews();
    // Set at layout because it follows the height: a height of 48 gives a radius of 24.
    layer().setCornerRadius(bounds().size.height / 2);
    layer().setCornerCurve(CornerCurve::continuous);
    layer().setMasksToBounds(true);
    setClipsToBounds(true);
}

}  // namespace qor
