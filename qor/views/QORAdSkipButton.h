// Internal: the shared skip control.
#pragma once

#include "qor/platform/ui/Button.h"

namespace qor {

// The shared skip control: "跳过" on a dark translucent pill, at least 72 by 36 points unless required
// constraints squeeze it (its minimums are high, not required). It shows no countdown; an owner that wants one
// sets the title. Main thread.
class QORAdSkipButton : public platform::ui::Button {
public:
    explicit QORAdSkipButton(const platform::ui::Rect& frame = {});

    void pressedDown();
    void pressedUp();
};

}  // namespace qor
