// Public: the container card-like ad views derive from.
#pragma once

#include "qor/platform/ui/View.h"

namespace qor {

// The container card-like ad views derive from: white, 16-point corners, a light border and a soft shadow.
// Main thread.
class QORAdCardView : public platform::ui::View {
public:
    explicit QORAdCardView(const platform::ui::Rect& frame = {});

    // Leaves clipping alone: a subclass that clips hides the shadow.
    virtual void applyCardStyle();
};

}  // namespace qor
