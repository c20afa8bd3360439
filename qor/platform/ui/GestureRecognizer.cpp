/*
 * Runs the state machine that concrete recognizers share. The deliver functions keep the list of
 * tracked touches and call the touch hooks, the hooks move the gesture on through setState, and
 * setState asks for permission before it stores the state and fires the actions. After ended,
 * cancelled or failed the hooks are no longer called until resetForNextSequence puts the state
 * back to possible.
 */
#include "qor/platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <utility>

#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

const char* toString(GestureState s) {
    switch (s) {
        case GestureState::possible: return "possible";
        case GestureState::began: return "began";
        case GestureState::changed: return "changed";
        case GestureState::ended: return "ended";
        case GestureState::cancelled: return "cancelled";
        case GestureState::failed: return "failed";
    }
    return "possible";
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) addAction(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

std::uint64_t GestureRecognizer::addAction(Action action) {
    // Ids count up and are not reused, so a stale id cannot remove a later action.
    const std::uint64_t id = nextActionId_++;
    actions_.emplace_back(id, std::move(action));
    return id;
}

void GestureRecognizer::removeAction(std::uint64_t id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [id](const auto& a) { return a.first == id; }),
                   actions_.end());
}

void GestureRecognizer::removeAllActions() { actions_.clear(); }

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    // The cancel goes out before the flag changes, so its actions still see an enabled recognizer.
    // One still in possible is left there, and mayBegin refuses it later.
    if (!enabled && (state_ == GestureState::began || state_ == GestureState::changed))
        setState(GestureState::cancelled);
    enabled_ = enabled;
}

Point GestureRecognizer::location(const View* view) const {
    Point windowPoint = lastWindowLocation_;
    // With no touch left, the stored centroid of the last delivery stands in, so a location can
    // still be read after lift-off.
    if (!touches_.empty()) {
        Point sum{};
        for (const Touch* t : touches_) sum = sum + t->windowLocation();
        windowPoint = sum * (1.0 / static_cast<double>(touches_.size()));
    }
    if (!view) return windowPoint;
    return view->convertPointFrom(windowPoint, nullptr);
}

namespace {
bool isActive(GestureState s) {
    return s == GestureState::possible || s == GestureState::began || s == GestureState::changed;
}

Point centroid(const std::vector<Touch*>& touches) {
    Point sum{};
    for (const Touch* t : touches) sum = sum + t->windowLocation();
    // An empty list gives the zero point instead of a division by zero.
    return touches.empty() ? sum : sum * (1.0 / static_cast<double>(touches.size()));
}
}  // namespace

void GestureRecognizer::deliverBegan(const std::vector<Touch*>& touches) {
    for (Touch* t : touches) {
        // A touch delivered twice is stored once, otherwise it would weigh double in the centroid
        // and in numberOfTouches.
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    }
    lastWindowLocation_ = centroid(touches_);
    if (isActive(state_)) touchesBegan(touches);
}

void GestureRecognizer::deliverMoved(const std::vector<Touch*>& touches) {
    lastWindowLocation_ = centroid(touches_);
    if (isActive(state_)) touchesMoved(touches);
}

void GestureRecognizer::deliverEnded(const std::vector<Touch*>& touches) {
    lastWindowLocation_ = centroid(touches_);
    // The hook runs before the lifted touches are removed, so an action fired from it still counts
    // them in location and numberOfTouches.
    if (isActive(state_)) touchesEnded(touches);
    for (Touch* t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void GestureRecognizer::deliverCancelled(const std::vector<Touch*>& touches) {
    if (isActive(state_)) touchesCancelled(touches);
    for (Touch* t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void GestureRecognizer::touchesCancelled(const std::vector<Touch*>&) {
    // A gesture already under way tells its actions that it was cancelled; one still undecided
    // fails silently.
    if (state_ == GestureState::began || state_ == GestureState::changed) {
        setState(GestureState::cancelled);
    } else if (state_ == GestureState::possible) {
        setState(GestureState::failed);
    }
}

void GestureRecognizer::resetForNextSequence() {
    // Assigned directly because going back to possible is not an event for the actions. The
    // subclass's reset comes last and finds the shared state already cleared.
    state_ = GestureState::possible;
    touches_.clear();
    recognitionNotice_ = false;
    reset();
}

void GestureRecognizer::preventedBy(GestureRecognizer&) {
    if (state_ == GestureState::possible) {
        state_ = GestureState::failed;
    } else if (state_ == GestureState::began || state_ == GestureState::changed) {
        setState(GestureState::cancelled);
    }
}

// Reading the notice clears it, so one recognition is handed out once.
bool GestureRecognizer::takeRecognitionNotice() { return std::exchange(recognitionNotice_, false); }

bool GestureRecognizer::mayBegin() {
    if (!enabled_ || !view_) return false;
    if (delegate_ && !delegate_->gestureRecognizerShouldBegin(*this)) return false;
    // The touched views have a say too: a control keeps its own taps from recognizers above it.
    for (const Touch* t : touches_) {
        // Asks each view from the touched one up to and including the recognizer's own view; a
        // single refusal is enough, and views above that are not asked.
        for (View* v = t->view(); v; v = v->superview()) {
            if (!v->gestureRecognizerShouldBegin(*this)) return false;
            if (v == view_) break;
        }
    }
    return true;
}

void GestureRecognizer::setState(GestureState s) {
    // A repeated changed must pass, since every further move of a continuous gesture is reported
    // that way. Other repeats would fire the actions twice.
    if (s == state_ && s != GestureState::changed) return;
    // Permission is asked only on leaving possible, so a gesture that has begun can end without a
    // second question.
    if (state_ == GestureState::possible && (s == GestureState::began || s == GestureState::ended)) {
        if (!mayBegin()) {
            state_ = GestureState::failed;
            return;
        }
        recognitionNotice_ = true;
    }
    // Stored before the actions run, so that they read the new state.
    state_ = s;
    if (s != GestureState::possible && s != GestureState::failed) fireActions();
}

void GestureRecognizer::fireActions() {
    // An action may drop the last shared reference to this recognizer, so one is held until the
    // loop is over.
    auto keep = weak_from_this().lock();
    // Works on a copy because an action may add or remove actions. One removed during the loop
    // still runs this time, and one added waits for the next.
    const auto actions = actions_;
    for (const auto& [id, action] : actions) {
        if (action) action(*this);
    }
}

}  // namespace qor::platform::ui
