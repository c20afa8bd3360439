#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "qor/platform/ui/AffineTransform.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

// A value an animation moves through. Empty when the animation does not name it.
using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform>;

enum class TimingCurve { linear, easeIn, easeOut, easeInEaseOut, standard };
enum class FillMode { removed, forwards, backwards, both };

// A recorded layer animation: nothing is interpolated here; the record keeps what was asked (key path, values,
// timing) and the layer finishes it on the runtime clock. `repeatCount` infinity repeats forever.
struct LayerAnimation {
    std::string keyPath;
    AnimationValue fromValue;
    AnimationValue toValue;
    AnimationValue byValue;
    // Key frames, with their relative times when given.
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;
    double duration = 0.25;
    // Seconds after adding before the animation starts.
    double delay = 0;
    TimingCurve timing = TimingCurve::standard;
    double repeatCount = 0;
    bool autoreverses = false;
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::removed;
    // Called once when the animation stops: true when it ran to its end, false when removed or replaced early.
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
};

}  // namespace qor::platform::ui
