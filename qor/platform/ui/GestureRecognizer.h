// Public: turns touches on a view into gestures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

class GestureRecognizer;
class Touch;
class View;

// Recognised states: a discrete gesture (a tap) goes from possible straight to ended; a continuous one (a pan)
// through began and changed to ended or cancelled.
enum class GestureState { possible, began, changed, ended, cancelled, failed };
const char* toString(GestureState s);

// Optional questions a recognizer asks before it takes part in a touch sequence.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceive(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) {
        return false;
    }
};

// Turns the touches on its view (and the view's subviews) into a gesture and calls its actions on each state
// change that matters: began, changed, ended (recognised) and cancelled. When it recognises, the other
// recognizers of the sequence fail (unless allowed to run together) and, with cancels-touches-in-view, the
// touched view gets its touches cancelled.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Returns an id for removeAction.
    std::uint64_t addAction(Action action);
    void removeAction(std::uint64_t id);
    void removeAllActions();

    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling cancels a gesture in progress.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // Not owned: the delegate must outlive the recognizer or be cleared.
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* d) { delegate_ = d; }

    // The centroid of the tracked touches (the last one after lift-off), in `view`'s coordinates.
    Point location(const View* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }

    virtual bool isContinuous() const = 0;

    // Entry points of the window's touch delivery.
    void deliverBegan(const std::vector<Touch*>& touches);
    void deliverMoved(const std::vector<Touch*>& touches);
    void deliverEnded(const std::vector<Touch*>& touches);
    void deliverCancelled(const std::vector<Touch*>& touches);
    // Back to possible, forgetting the sequence.
    void resetForNextSequence();
    // Fails a recognizer still deciding, cancels one in progress (another recognizer won).
    void preventedBy(GestureRecognizer& winner);
    // Whether it reached began or ended since the sequence started and the window has not handled that yet.
    bool takeRecognitionNotice();
    const std::vector<Touch*>& trackedTouches() const { return touches_; }

protected:
    virtual void touchesBegan(const std::vector<Touch*>& touches) = 0;
    virtual void touchesMoved(const std::vector<Touch*>& touches) = 0;
    virtual void touchesEnded(const std::vector<Touch*>& touches) = 0;
    virtual void touchesCancelled(const std::vector<Touch*>& touches);
    virtual void reset() {}
    // Moves to `s`; leaving possible asks the delegate and the touched views first (failing when refused).
    void setState(GestureState s);
    Point lastLocationInWindow() const { return lastWindowLocation_; }

private:
    friend class View;
    bool mayBegin();
    void fireActions();

    View* view_ = nullptr;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<std::pair<std::uint64_t, Action>> actions_;
    std::uint64_t nextActionId_ = 1;
    GestureState state_ = GestureState::possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool recognitionNotice_ = false;
    std::vector<Touch*> touches_;
    Point lastWindowLocation_{};
};

}  // namespace qor::platform::ui
