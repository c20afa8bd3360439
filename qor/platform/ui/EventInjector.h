// Public: drives a window's touches the way fingers would, for tests and the demo.
#pragma once

#include <memory>
#include <vector>

#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

class Touch;
class View;
class Window;

// Drives a window's touch delivery the way fingers would, for tests and the demo. Timestamps start at the
// installed clock's uptime and advance by the durations given, without waiting: taps take 0.05 s, a pan spreads
// its duration evenly over its path (the lift-off shares the last move's time).
class EventInjector {
public:
    explicit EventInjector(Window& window);

    // Touch down and up at a point in window coordinates; `tapCount` taps in a row.
    void tap(Point windowPoint, int tapCount = 1);
    // Taps the centre of a view.
    void tap(const View& view);
    // One finger along `path` (at least two points) over `durationSeconds`.
    void pan(const std::vector<Point>& path, double durationSeconds);
    // A straight pan in `steps` moves.
    void drag(Point from, Point to, double durationSeconds = 0.25, int steps = 10);

    // Single steps, for sequences the helpers above do not cover.
    std::shared_ptr<Touch> touchDown(Point windowPoint, int tapCount = 1);
    void touchMove(Touch& touch, Point windowPoint);
    void touchUp(Touch& touch, Point windowPoint);
    void touchCancel(Touch& touch);
    void advance(double seconds);
    double now() const { return time_; }

private:
    Window& window_;
    double time_;
};

}  // namespace qor::platform::ui
