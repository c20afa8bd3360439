/*
 * Turns touch callbacks into a drag measured in window coordinates. The first touch fixes the
 * start, each move updates the current point and a short sample history, and the state goes from
 * possible through began and changed to ended, or to failed. Translation and velocity are derived
 * on request from those fields, and reset clears them for the next gesture.
 */
#include "qor/platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

// Subtracting the converted origin cancels the view's offset, so only its scale or rotation
// affects the vector.
Point PanGestureRecognizer::windowVectorToView(Point v, const View* view) const {
    if (!view) return v;
    return view->convertPointFrom(v, nullptr) - view->convertPointFrom({0, 0}, nullptr);
}

Point PanGestureRecognizer::translation(const View* view) const {
    if (!started_) return {};
    return windowVectorToView(current_ - start_, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point w = translation;
    if (view) w = view->convertPointTo(translation, nullptr) - view->convertPointTo({0, 0}, nullptr);
    // Moves the start instead of storing an offset; after setting zero, later translations count
    // from the current point.
    start_ = current_ - w;
}

Point PanGestureRecognizer::velocity(const View* view) const {
    // Skips back over samples with equal timestamps, which would divide by zero.
    for (std::size_t i = samples_.size(); i >= 2; --i) {
        const Sample& b = samples_[i - 1];
        const Sample& a = samples_[i - 2];
        const double dt = b.time - a.time;
        if (dt > 0) return windowVectorToView((b.location - a.location) * (1.0 / dt), view);
    }
    return {};
}

void PanGestureRecognizer::addSample(const std::vector<Touch*>& touches) {
    current_ = location(nullptr);
    double time = 0;
    for (const Touch* t : touches) time = std::fmax(time, t->timestamp());
    samples_.push_back({current_, time});
    if (samples_.size() > 8) samples_.erase(samples_.begin());
}

void PanGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches) {
    if (numberOfTouches() > maxTouches_) {
        if (state() == GestureState::possible) {
            setState(GestureState::failed);
        } else {
            setState(GestureState::ended);
        }
        return;
    }
    if (!started_) {
        started_ = true;
        start_ = location(nullptr);
    }
    addSample(touches);
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches) {
    addSample(touches);
    if (state() == GestureState::possible) {
        const Point d = current_ - start_;
        if (numberOfTouches() >= minTouches_ && std::hypot(d.x, d.y) >= hysteresis) setState(GestureState::began);
        return;
    }
    setState(GestureState::changed);
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch*>& touches) {
    for (const Touch* t : touches) {
        // A last finger lifting where it already was adds no sample, since a repeated point with a
        // later time would turn the velocity into zero.
        if (t->windowLocation() != current_ || numberOfTouches() > 1) {
            addSample(touches);
            break;
        }
    }
    if (numberOfTouches() > touches.size()) return;  // fingers remain
    if (state() == GestureState::possible) {
        setState(GestureState::failed);
    } else {
        setState(GestureState::ended);
    }
}

void PanGestureRecognizer::reset() {
    started_ = false;
    start_ = current_ = {};
    samples_.clear();
}

}  // namespace qor::platform::ui
