// Public: the shared close control.
#pragma once

#include "qor/platform/ui/Button.h"

namespace qor {

// The shared close control: a dark translucent "✕" disc whose natural size is 32 by 32 points whatever its
// title. Main thread.
class QORAdCloseButton : public platform::ui::Button {
public:
    explicit QORAdCloseButton(const platform::ui::Rect& frame = {});

    void pressedDown();
    void pressedUp();

    platform::ui::Size intrinsicContentSize() const override;
};

}  // namespace qor
