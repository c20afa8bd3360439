// Internal: wires a control's pressed look.
#pragma once

#include "qor/platform/ui/Control.h"

namespace qor {

// Wires a control's pressed look: `down` on touch-down, `up` on drag-exit, touch-up inside or outside and cancel.
inline void addPressFeedback(platform::ui::Control& control, platform::ui::Control::Action down,
                             platform::ui::Control::Action up) {
    using platform::ui::ControlEvent;
    control.addTarget(ControlEvent::touchDown, std::move(down));
    control.addTarget(ControlEvent::touchDragExit | ControlEvent::touchUpInside | ControlEvent::touchUpOutside |
                          ControlEvent::touchCancel,
                      std::move(up));
}

}  // namespace qor
