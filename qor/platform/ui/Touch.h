// Public: one finger on the screen.
#pragma once

#include <memory>
#include <vector>

#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen, from touch-down to lift-off. Locations are kept in window coordinates; the view is
// the one hit at touch-down, kept alive until the touch ends.
class Touch {
public:
    Touch(Window* window, std::shared_ptr<View> view, Point windowLocation, double timestamp, int tapCount)
        : window_(window),
          view_(std::move(view)),
          location_(windowLocation),
          previous_(windowLocation),
          timestamp_(timestamp),
          tapCount_(tapCount) {}

    TouchPhase phase() const { return phase_; }
    // Uptime seconds of the latest change.
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    Window* window() const { return window_; }
    View* view() const { return view_.get(); }
    // In `view`'s coordinates; none means the window.
    Point location(const View* view) const;
    Point previousLocation(const View* view) const;
    Point windowLocation() const { return location_; }

    // Moves the touch (used by the window's event delivery).
    void update(TouchPhase phase, Point windowLocation, double timestamp) {
        phase_ = phase;
        previous_ = location_;
        location_ = windowLocation;
        timestamp_ = timestamp;
    }

private:
    Window* window_;
    std::shared_ptr<View> view_;
    Point location_;
    Point previous_;
    double timestamp_;
    int tapCount_;
    TouchPhase phase_ = TouchPhase::began;
};

}  // namespace qor::platform::ui
