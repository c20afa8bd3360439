// Internal: the shared call-to-action button.
#pragma once

#include "qor/platform/ui/Button.h"

namespace qor {

// The shared call-to-action button: translucent look with 22-point corners, 16-point semibold title, at least 44
// points high, darker while held. The owner sets the title and wires the tap. Main thread.
class QORAdCTAButton : public platform::ui::Button {
public:
    explicit QORAdCTAButton(const platform::ui::Rect& frame = {});

    // Splash look: 24-point corners and a further at-least-48 height.
    void applySplashStyle();

    void pressedDown();
    // Back to the translucent background, whatever the owner had set before the press.
    void pressedUp();
};

}  // namespace qor
