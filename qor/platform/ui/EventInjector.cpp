/*
 * Plays touches into a window with timestamps it keeps itself, so gestures take simulated time
 * without waiting. The tap, pan and drag helpers are built from touchDown(), touchMove(),
 * touchUp() and advance().
 */
#include "qor/platform/ui/EventInjector.h"

#include <algorithm>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {

EventInjector::EventInjector(Window& window) : window_(window), time_(Clock::current()->uptimeSeconds()) {}

void EventInjector::advance(double seconds) {
    if (seconds > 0) time_ += seconds;
}

std::shared_ptr<Touch> EventInjector::touchDown(Point p, int tapCount) {
    // Catches up with the clock if it has moved on, but keeps the injector's own time when that is
    // ahead, so timestamps do not run backwards.
    time_ = std::max(time_, Clock::current()->uptimeSeconds());
    return window_.beginTouch(p, time_, tapCount);
}

void EventInjector::touchMove(Touch& touch, Point p) { window_.moveTouch(touch, p, time_); }
void EventInjector::touchUp(Touch& touch, Point p) { window_.endTouch(touch, p, time_); }
void EventInjector::touchCancel(Touch& touch) { window_.cancelTouch(touch, time_); }

void EventInjector::tap(Point p, int tapCount) {
    // Each round passes its own count: a double tap sends 1, then 2. A count below 1 still gives
    // one tap.
    for (int i = 1; i <= std::max(tapCount, 1); ++i) {
        auto touch = touchDown(p, i);
        advance(0.05);
        touchUp(*touch, p);
        advance(0.05);
    }
}

void EventInjector::tap(const View& view) {
    const Rect b = view.bounds();
    tap(view.convertPointTo(b.center(), nullptr));
}

void EventInjector::pan(const std::vector<Point>& path, double durationSeconds) {
    if (path.empty()) return;
    auto touch = touchDown(path.front());
    // Three points over 0.2 s make two moves 0.1 s apart; a single point has no moves, and the
    // check avoids dividing by zero.
    const double step = path.size() > 1 ? durationSeconds / static_cast<double>(path.size() - 1) : 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        advance(step);
        touchMove(*touch, path[i]);
    }
    touchUp(*touch, path.back());
}

void EventInjector::drag(Point from, Point to, double durationSeconds, int steps) {
    // At least one step keeps the division below valid; 10 steps produce 11 points, both ends
    // included.
    steps = std::max(steps, 1);
    std::vector<Point> path;
    for (int i = 0; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        path.push_back({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    pan(path, durationSeconds);
}

}  // namespace qor::platform::ui
