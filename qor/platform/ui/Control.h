// Public: a view that tracks touches and sends actions for control events.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

enum class ControlEvent : std::uint32_t {
    none = 0,
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    primaryActionTriggered = 1u << 13,
    allTouchEvents = 0x0FFFu,
    allEvents = 0xFFFFFFFFu,
};
inline ControlEvent operator|(ControlEvent a, ControlEvent b) {
    return static_cast<ControlEvent>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
inline bool intersects(ControlEvent a, ControlEvent b) {
    return (static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b)) != 0;
}

enum class ControlState : std::uint32_t { normal = 0, highlighted = 1, disabled = 2, selected = 4 };
inline ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

// A view that tracks touches and sends actions for control events (touch down, up inside or outside, drag
// exit and enter, cancel). A control keeps single taps to itself: a tap recognizer on an ancestor does not
// begin for a touch that started on an enabled control.
class Control : public View {
public:
    using Action = std::function<void(Control&)>;
    using View::View;

    // Returns an id for removeTarget. Actions run in the order added.
    std::uint64_t addTarget(ControlEvent events, Action action);
    void removeTarget(std::uint64_t id);
    void removeAllTargets();
    bool hasTargets(ControlEvent events) const;
    // Runs the actions registered for any of `events`.
    void sendActions(ControlEvent events);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    ControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void touchesCancelled(const std::vector<Touch*>& touches) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

protected:
    // Enabled, selected or highlighted changed.
    virtual void stateDidChange() {}
    // Extra events sent with touch-up-inside (buttons add their primary action).
    virtual ControlEvent upInsideExtras() const { return ControlEvent::none; }

private:
    struct Target {
        std::uint64_t id;
        ControlEvent events;
        Action action;
    };
    std::vector<Target> targets_;
    std::uint64_t nextTargetId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
};

}  // namespace qor::platform::ui
