// Internal: the animations a layer runs and their timing.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qor/platform/ui/AffineTransform.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Path.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

// A value an animation moves through. Empty when the animation does not name it.
using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform, Path>;

// The platform's named cubic timing curves (standard is the system default one).
enum class TimingCurve { linear, easeIn, easeOut, easeInEaseOut, standard };
enum class FillMode { removed, forwards, backwards, both };

// Where a timing curve stands at `progress` (0...1) of the time.
double applyTimingCurve(TimingCurve curve, double progress);

// A damped spring that carries a value from its start (progress 0) to rest at its end (progress 1), possibly
// overshooting on the way. Physical units: mass, stiffness and damping; the initial velocity is in whole
// distances per second, positive towards the end.
struct SpringParameters {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    double initialVelocity = 0;

    bool operator==(const SpringParameters&) const = default;

    // Progress `seconds` after the start (0 before it). Non-finite or non-positive mass and stiffness, and
    // negative damping, count as the defaults.
    double progress(double seconds) const;
    // Seconds until the motion stays within 0.1 % of rest; infinite without damping.
    double settlingDuration() const;
    // The spring of a view animation: `dampingRatio` (1 comes to rest without overshoot, less bounces; kept
    // within 0.01...10) and a spring stiff enough to come to rest within `duration`.
    static SpringParameters forDuration(double duration, double dampingRatio, double initialVelocity);
};

// A layer animation: what was asked (key path, values, timing), finished by the layer on the runtime clock and
// evaluated on it (valueAt). A plain animation moves its key path from `fromValue` to `toValue` (or by
// `byValue`); with `values` it moves through key frames, at `keyTimes` (or evenly spread), each segment eased
// by its entry of `timingFunctions` (linear without one); with `animations` it is a group whose members run on
// the group's own time, each from its `delay`, cut off at the group's duration. `spring` replaces the timing
// curve with a spring's motion. `repeatCount` infinity repeats forever.
struct LayerAnimation {
    std::string keyPath;
    AnimationValue fromValue;
    AnimationValue toValue;
    AnimationValue byValue;
    // Key frames, with their relative times when given.
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;
    std::vector<TimingCurve> timingFunctions;
    // The members of a group.
    std::vector<LayerAnimation> animations;
    double duration = 0.25;
    // Seconds after adding (for a group member: after the group's start) before the animation starts.
    double delay = 0;
    // Applies to the whole animation's time; linear, as for explicit layer animations, unless set.
    TimingCurve timing = TimingCurve::linear;
    std::optional<SpringParameters> spring;
    double repeatCount = 0;
    bool autoreverses = false;
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::removed;
    // Called once when the animation stops: true when it ran to its end, false when removed or replaced early.
    // Group members are never told.
    std::function<void(bool finished)> onStop;

    // Set by the layer when the animation is added: uptime on the installed clock.
    std::int64_t addedAtUptimeNanos = 0;

    static constexpr double forever = std::numeric_limits<double>::infinity();

    // Delay plus the repeated (and reversed) duration; infinite for an endless animation.
    double totalDuration() const {
        const double once = (duration > 0 ? duration : 0) * (autoreverses ? 2.0 : 1.0);
        const double repeats = repeatCount > 0 ? repeatCount : 1.0;
        return (delay > 0 ? delay : 0) + once * repeats;
    }
    bool isEndless() const { return repeatCount == forever; }

    // The value this animation gives `keyPath` `seconds` after it was added, or none when it does not animate
    // that key path then (not begun and not filling backwards, over and not filling forwards). `model` is the
    // layer's own value, which stands in for a missing start or end value.
    std::optional<AnimationValue> valueAt(double seconds, const std::string& keyPath,
                                          const AnimationValue& model) const;
};

// Linear interpolation between two values of one kind, component by component (`progress` may leave 0...1, as
// a spring's does). Values of different kinds, and paths of different shapes, switch at the midpoint.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double progress);

}  // namespace qor::platform::ui
