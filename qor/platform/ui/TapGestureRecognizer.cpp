/*
 * Follows fingers from touch down to lift, failing on too many fingers or too much movement, and
 * decides when the last one lifts.
 */
#include "qor/platform/ui/TapGestureRecognizer.h"

#include <cmath>

#include "qor/platform/ui/Touch.h"

namespace qor::platform::ui {

void TapGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches) {
    for (const Touch* t : touches) starts_[t] = t->windowLocation();
    mostTouches_ = std::max(mostTouches_, numberOfTouches());
    if (mostTouches_ > static_cast<std::size_t>(touchesRequired_)) setState(GestureState::failed);
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches) {
    for (const Touch* t : touches) {
        auto it = starts_.find(t);
        if (it == starts_.end()) continue;
        const Point d = t->windowLocation() - it->second;
        // Distance is measured from the start: a move of (6, 8) is exactly 10 and still allowed.
        if (std::hypot(d.x, d.y) > allowableMovement) {
            setState(GestureState::failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch*>& touches) {
    // Checks the lift position too, which may fail the gesture.
    touchesMoved(touches);
    if (state() != GestureState::possible) return;
    // Recognised when the last finger lifts.
    if (numberOfTouches() > touches.size()) return;
    // Uses the peak count, so fingers may lift one after another.
    const bool enoughTouches = mostTouches_ == static_cast<std::size_t>(touchesRequired_);
    const bool enoughTaps = !touches.empty() && touches.front()->tapCount() >= tapsRequired_;
    setState(enoughTouches && enoughTaps ? GestureState::ended : GestureState::failed);
}

void TapGestureRecognizer::reset() {
    starts_.clear();
    mostTouches_ = 0;
}

}  // namespace qor::platform::ui
