/*
 * Turns a view's touch callbacks into control events and runs the actions registered for them.
 * touchesBegan() starts tracking one press, touchesMoved() follows it across the edge of the touch
 * area, and touchesEnded() or touchesCancelled() closes it. The setters for enabled, selected and
 * highlighted report real changes through stateDidChange(), which subclasses use to update their
 * look.
 */
#include "qor/platform/ui/Control.h"

#include <algorithm>

#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"

namespace qor::platform::ui {

std::uint64_t Control::addTarget(ControlEvent events, Action action) {
    // Ids count up from 1 and are not reused after a removal, so an old id cannot remove a newer
    // target.
    const std::uint64_t id = nextTargetId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeTarget(std::uint64_t id) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [id](const Target& t) { return t.id == id; }),
                   targets_.end());
}

void Control::removeAllTargets() { targets_.clear(); }

bool Control::hasTargets(ControlEvent events) const {
    return std::any_of(targets_.begin(), targets_.end(),
                       [events](const Target& t) { return intersects(t.events, events); });
}

void Control::sendActions(ControlEvent events) {
    // An action may release the control or change its targets.
    auto keep = weak_from_this().lock();
    // Iterating over a copy keeps the loop valid when an action edits the list: a target removed
    // meanwhile still runs in this pass, and one added waits for the next event.
    const auto targets = targets_;
    for (const Target& t : targets) {
        if (intersects(t.events, events) && t.action) t.action(*this);
    }
}

void Control::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    // Written directly rather than through setHighlighted(), so stateDidChange() runs once for
    // both changes.
    if (!e) highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    stateDidChange();
}

void Control::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    stateDidChange();
}

ControlState Control::state() const {
    // The flags combine as bits: highlighted and selected together give 1 | 4 = 5.
    auto s = ControlState::normal;
    if (highlighted_) s = s | ControlState::highlighted;
    if (!enabled_) s = s | ControlState::disabled;
    if (selected_) s = s | ControlState::selected;
    return s;
}

void Control::touchesBegan(const std::vector<Touch*>& touches) {
    // While one press is tracked, a further finger does not start another or send a second
    // touchDown.
    if (!enabled_ || touches.empty() || tracking_) return;
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    auto events = ControlEvent::touchDown;
    if (touches.front()->tapCount() > 1) events = events | ControlEvent::touchDownRepeat;
    sendActions(events);
}

void Control::touchesMoved(const std::vector<Touch*>& touches) {
    if (!tracking_ || touches.empty()) return;
    const bool inside = pointInside(touches.front()->location(this));
    auto events = inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside;
    // Enter and exit are sent just on a crossing, and the highlight follows it.
    if (inside != touchInside_) {
        events = events | (inside ? ControlEvent::touchDragEnter : ControlEvent::touchDragExit);
        touchInside_ = inside;
        setHighlighted(inside);
    }
    sendActions(events);
}

void Control::touchesEnded(const std::vector<Touch*>& touches) {
    if (!tracking_ || touches.empty()) return;
    // Cleared before the actions run, so they already see isTracking() as false.
    tracking_ = false;
    const bool inside = pointInside(touches.front()->location(this));
    touchInside_ = inside;
    setHighlighted(false);
    // The events go out as one mask, so a target registered for both touchUpInside and an extra
    // event runs once per release.
    sendActions(inside ? (ControlEvent::touchUpInside | upInsideExtras()) : ControlEvent::touchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch*>&) {
    if (!tracking_) return;
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActions(ControlEvent::touchCancel);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    // Recognizers on the control itself, those needing more taps or fingers, and those met while
    // disabled are left to View's decision.
    if (recognizer.view() != this && enabled_) {
        if (auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer)) {
            if (tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1) return false;
        }
    }
    return View::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace qor::platform::ui
