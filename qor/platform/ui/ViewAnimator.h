// Internal: animates changes of views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qor/platform/ui/LayerAnimation.h"

namespace qor::platform::ui {

class Layer;
class View;

enum class AnimationOptions : std::uint32_t {
    none = 0,
    layoutSubviews = 1u << 0,
    allowUserInteraction = 1u << 1,
    beginFromCurrentState = 1u << 2,
    repeat = 1u << 3,
    autoreverse = 1u << 4,
    allowAnimatedContent = 1u << 7,
    curveEaseIn = 1u << 16,
    curveEaseOut = 2u << 16,
    curveLinear = 3u << 16,
    transitionFlipFromLeft = 1u << 20,
    transitionFlipFromRight = 2u << 20,
    transitionCurlUp = 3u << 20,
    transitionCurlDown = 4u << 20,
    transitionCrossDissolve = 5u << 20,
    transitionFlipFromTop = 6u << 20,
    transitionFlipFromBottom = 7u << 20,
};
inline AnimationOptions operator|(AnimationOptions a, AnimationOptions b) {
    return static_cast<AnimationOptions>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
inline bool has(AnimationOptions set, AnimationOptions flag) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) == static_cast<std::uint32_t>(flag);
}

// The spring of a view animation: a damping ratio (1 settles without overshoot, less bounces) and the initial
// velocity in whole distances per second.
struct SpringTiming {
    double dampingRatio = 1;
    double initialVelocity = 0;
};

// View animations. The animation block runs at once, so views hold their final values straight away; every
// animatable change it makes (frame, bounds, centre, transform, alpha, background colour) is recorded on the
// view's layer as a LayerAnimation under its key ("position", "bounds", "transform", "opacity",
// "backgroundColor") with the old and new value, the duration, delay and curve. The layer finishes them on the
// runtime clock; the completion runs on the main queue once all of them stopped, with whether all ran to their
// end (a block that changes nothing completes after the delay and duration all the same). Repeating animations
// run until removed. A spring animation records the spring (coming to rest within the duration) instead of a
// curve. The reduce-motion flag is the user's setting for views to consult.
class ViewAnimator {
public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, AnimationOptions options,
                        const std::function<void()>& animations, Completion completion = {});
    static void animate(double duration, const std::function<void()>& animations, Completion completion = {});
    static void animate(double duration, double delay, SpringTiming spring, AnimationOptions options,
                        const std::function<void()>& animations, Completion completion = {});
    // Runs `animations` (typically a content change of `view`) and records a transition of the options' kind on
    // the view's layer under the key "transition".
    static void transition(View& view, double duration, AnimationOptions options,
                           const std::function<void()>& animations, Completion completion = {});
    // Changes made inside are not animated, even within an animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);

    // Called by views when an animatable property changes.
    static void propertyChanged(Layer& layer, const std::string& key, AnimationValue from, AnimationValue to);
    static bool isAnimating();

    static bool isReduceMotionEnabled();
    static void setReduceMotionEnabled(bool enabled);
};

}  // namespace qor::platform::ui
