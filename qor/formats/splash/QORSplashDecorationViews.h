// Internal: the splash ripple, swipe hint and glass pill views.
#pragma once

#include <array>
#include <memory>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {
class ShapeLayer;
}

namespace qor {

// A pale arc rising from the bottom edge with two rings that swell and fade half a period apart. The circles are
// 1.7 times as wide as the view and lift min(0.27 h, 0.53 w) above the bottom; the rest is clipped. Takes no
// touches. Main thread.
class QORSplashRippleView final : public platform::ui::View {
public:
    static constexpr const char* kAnimationKey = "waterRipple";
    static constexpr double kPeriodSeconds = 3.2;

    explicit QORSplashRippleView(const platform::ui::Rect& frame = {});

    // On (and reduce motion off): both rings pulse, added once. Otherwise every ring animation goes.
    void setAnimating(bool on);
    void layoutSubviews() override;

    platform::ui::ShapeLayer& arc() const { return *arc_; }
    platform::ui::ShapeLayer& ring(std::size_t index) const { return *ripples_.at(index); }

private:
    std::shared_ptr<platform::ui::ShapeLayer> arc_;
    std::array<std::shared_ptr<platform::ui::ShapeLayer>, 2> ripples_;
};

// The outline of a phone with its home bar, rocking gently: the hint to swipe up. Takes no touches. Main thread.
class QORSplashSwipeIndicatorView final : public platform::ui::View {
public:
    static constexpr const char* kAnimationKey = "gentleRotation";

    explicit QORSplashSwipeIndicatorView(const platform::ui::Rect& frame = {});

    // On (and reduce motion off): the rocking is added once under its key; otherwise it is removed.
    void setAnimating(bool on);
    void layoutSubviews() override;

    platform::ui::ShapeLayer& outline() const { return *outline_; }

private:
    std::shared_ptr<platform::ui::ShapeLayer> outline_;
};

// A view whose corners stay a pill: radius half its height at every layout, clipped. Main thread.
class QORSplashGlassPillView final : public platform::ui::View {
public:
    explicit QORSplashGlassPillView(const platform::ui::Rect& frame = {}) : View(frame) {}
    void layoutSubviews() override;
};

}  // namespace qor
