// Internal: the ad tag label.
#pragma once

#include "qor/platform/ui/Label.h"

namespace qor {

// The "广告" (ad) tag. Main thread.
class QORAdTagView : public platform::ui::Label {
public:
    explicit QORAdTagView(const platform::ui::Rect& frame = {});

    // The small corner-badge look, which also lets touches through to the view beneath.
    void configureCornerBadge();
};

}  // namespace qor
